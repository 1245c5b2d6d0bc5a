/*
 * Checks an address twice, against the app's https scope and GIO's URI syntax, before the
 * desktop's default handler gets it; refusals and launch failures return as error text.
 */
#include "host/url_opener.hpp"

#include <gio/gio.h>

#include "app-config/permissions.hpp"

namespace wexo::host {

std::expected<void, std::string> open_url(std::string_view url) {
  if (!app_config::url_in_https_scope(url)) return std::unexpected("Not allowed to open url " + std::string(url));
  // GLib needs a null-terminated string, which a string_view does not promise.
  const std::string text(url);
  if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    return std::unexpected("Not allowed to open url " + text);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string why = error ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected("Failed to open url: " + why);
  }
  return {};
}

}  // namespace wexo::host
