/*
 * Decides whether a command called by a page may run. The page's short name is first mapped to a
 * full command name; authorize then checks where the call comes from and, for framework commands,
 * looks for a grant that fits both command and window. The tables are compile-time constants, so
 * no lookup changes shared state. The opener's address has a check of its own, since authorize
 * receives no command arguments.
 */
#include "permissions.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace wexo::app_config {
namespace {

// Adjacent string literals are joined at compile time: "window" and "show" give
// "plugin:window|show", granted to "main". https_scope keeps its default of false, so the opener's
// grant is written out in full.
#define WEXO_GRANT(area, cmd) CommandGrant{"plugin:" area "|" cmd, "main"}

// The framework's default set of its core areas, the window commands the page's title bar and start-up
// need, and the URL opener limited to https.
constexpr std::array kMainGrants = {
    WEXO_GRANT("app", "bundle_type"), WEXO_GRANT("app", "identifier"), WEXO_GRANT("app", "name"),
    WEXO_GRANT("app", "register_listener"), WEXO_GRANT("app", "remove_listener"),
    WEXO_GRANT("app", "supports_multiple_windows"), WEXO_GRANT("app", "version"),
    WEXO_GRANT("app", "app_framework_version"),
    WEXO_GRANT("event", "emit"), WEXO_GRANT("event", "emit_to"), WEXO_GRANT("event", "listen"),
    WEXO_GRANT("event", "unlisten"),
    WEXO_GRANT("image", "from_bytes"), WEXO_GRANT("image", "from_path"), WEXO_GRANT("image", "new"),
    WEXO_GRANT("image", "rgba"), WEXO_GRANT("image", "size"),
    WEXO_GRANT("menu", "append"), WEXO_GRANT("menu", "create_default"), WEXO_GRANT("menu", "get"),
    WEXO_GRANT("menu", "insert"), WEXO_GRANT("menu", "is_checked"), WEXO_GRANT("menu", "is_enabled"),
    WEXO_GRANT("menu", "items"), WEXO_GRANT("menu", "new"), WEXO_GRANT("menu", "popup"),
    WEXO_GRANT("menu", "prepend"), WEXO_GRANT("menu", "remove"), WEXO_GRANT("menu", "remove_at"),
    WEXO_GRANT("menu", "set_accelerator"), WEXO_GRANT("menu", "set_as_app_menu"),
    WEXO_GRANT("menu", "set_as_help_menu_for_nsapp"), WEXO_GRANT("menu", "set_as_window_menu"),
    WEXO_GRANT("menu", "set_as_windows_menu_for_nsapp"), WEXO_GRANT("menu", "set_checked"),
    WEXO_GRANT("menu", "set_enabled"), WEXO_GRANT("menu", "set_icon"), WEXO_GRANT("menu", "set_text"),
    WEXO_GRANT("menu", "text"),
    CommandGrant{kOpenUrlCommand, "main", true},
    WEXO_GRANT("path", "basename"), WEXO_GRANT("path", "dirname"), WEXO_GRANT("path", "extname"),
    WEXO_GRANT("path", "is_absolute"), WEXO_GRANT("path", "join"), WEXO_GRANT("path", "normalize"),
    WEXO_GRANT("path", "resolve"), WEXO_GRANT("path", "resolve_directory"),
    WEXO_GRANT("resources", "close"),
    WEXO_GRANT("tray", "get_by_id"), WEXO_GRANT("tray", "new"), WEXO_GRANT("tray", "remove_by_id"),
    WEXO_GRANT("tray", "set_icon"), WEXO_GRANT("tray", "set_icon_as_template"),
    WEXO_GRANT("tray", "set_icon_with_as_template"), WEXO_GRANT("tray", "set_menu"),
    WEXO_GRANT("tray", "set_show_menu_on_left_click"), WEXO_GRANT("tray", "set_temp_dir_path"),
    WEXO_GRANT("tray", "set_title"), WEXO_GRANT("tray", "set_tooltip"), WEXO_GRANT("tray", "set_visible"),
    WEXO_GRANT("webview", "get_all_webviews"), WEXO_GRANT("webview", "internal_toggle_devtools"),
    WEXO_GRANT("webview", "webview_position"), WEXO_GRANT("webview", "webview_size"),
    WEXO_GRANT("window", "activity_name"), WEXO_GRANT("window", "available_monitors"),
    WEXO_GRANT("window", "close"), WEXO_GRANT("window", "current_monitor"),
    WEXO_GRANT("window", "cursor_position"), WEXO_GRANT("window", "get_all_windows"),
    WEXO_GRANT("window", "inner_position"), WEXO_GRANT("window", "inner_size"),
    WEXO_GRANT("window", "internal_toggle_maximize"), WEXO_GRANT("window", "is_always_on_top"),
    WEXO_GRANT("window", "is_closable"), WEXO_GRANT("window", "is_decorated"),
    WEXO_GRANT("window", "is_enabled"), WEXO_GRANT("window", "is_focused"),
    WEXO_GRANT("window", "is_fullscreen"), WEXO_GRANT("window", "is_maximizable"),
    WEXO_GRANT("window", "is_maximized"), WEXO_GRANT("window", "is_minimizable"),
    WEXO_GRANT("window", "is_minimized"), WEXO_GRANT("window", "is_resizable"),
    WEXO_GRANT("window", "is_visible"), WEXO_GRANT("window", "minimize"),
    WEXO_GRANT("window", "monitor_from_point"), WEXO_GRANT("window", "outer_position"),
    WEXO_GRANT("window", "outer_size"), WEXO_GRANT("window", "primary_monitor"),
    WEXO_GRANT("window", "scale_factor"), WEXO_GRANT("window", "scene_identifier"),
    WEXO_GRANT("window", "set_focus"), WEXO_GRANT("window", "set_theme"), WEXO_GRANT("window", "show"),
    WEXO_GRANT("window", "start_dragging"), WEXO_GRANT("window", "theme"), WEXO_GRANT("window", "title"),
};
#undef WEXO_GRANT
// An added or dropped grant fails to compile until this count is changed as well. Swapping one
// grant for another keeps the size and goes unnoticed.
static_assert(kMainGrants.size() == 99);

// The commands this host carries out, by the names the page uses.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kPageCommands = {{
    {"ipc_invoke", kIpcInvokeCommand},
    {"show", "plugin:window|show"},
    {"set_focus", "plugin:window|set_focus"},
    {"minimize", "plugin:window|minimize"},
    {"close", "plugin:window|close"},
    {"set_theme", "plugin:window|set_theme"},
    {"start_dragging", "plugin:window|start_dragging"},
    {"toggle_maximize", "plugin:window|internal_toggle_maximize"},
    {"listen", "plugin:event|listen"},
    {"unlisten", "plugin:event|unlisten"},
    {"open_url", kOpenUrlCommand},
}};

}  // namespace

// The span refers to a constant with static storage, so it stays valid for the whole run.
std::span<const CommandGrant> main_window_grants() { return kMainGrants; }

// Matching is exact and case-sensitive: "show" is found, while "Show" and the full
// "plugin:window|show" are not. A grant alone therefore does not make a command callable by the
// page; it needs an entry in the table too. The returned view refers to constant text, not to the
// argument.
std::optional<std::string_view> resolve_command(std::string_view page_command) {
  for (const auto& [name, full] : kPageCommands) {
    if (name == page_command) return full;
  }
  return std::nullopt;
}

// The checks run from name to origin to grant, and the first that fails supplies the refusal text.
// On success the view comes from the command table, so it stays valid after the page's own string
// is gone.
std::expected<std::string_view, std::string> authorize(std::string_view page_command, const Caller& caller) {
  const auto full = resolve_command(page_command);
  if (!full) return std::unexpected("command " + std::string(page_command) + " not found");
  // Even the program's own command needs the program's own page in the top frame.
  if (!caller.top_frame || !caller.own_page) {
    return std::unexpected(std::string(*full) + " not allowed from this page");
  }
  // ipc_invoke is not among the grants, so without this early return the search below would refuse
  // it.
  if (*full == kIpcInvokeCommand) return *full;
  const auto grants = main_window_grants();
  // Both fields must match as whole strings. "show" from window "main" passes; from a window
  // "other" it is refused with: plugin:window|show not allowed on window "other".
  const bool granted = std::any_of(grants.begin(), grants.end(), [&](const CommandGrant& g) {
    return g.command == *full && g.window == caller.window_label;
  });
  if (!granted) {
    return std::unexpected(std::string(*full) + " not allowed on window \"" + std::string(caller.window_label) +
                           "\"");
  }
  return *full;
}

bool url_in_https_scope(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char may hold.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto rest = url.substr(colon + 1);
  if (scheme != "https" || !rest.starts_with("//")) return false;
  // For "//a.example/x" the slash is found at 11, and 11 - 2 = 9 characters give "a.example". With
  // no delimiter the search returns npos, and npos - 2 is still long enough for substr to take all
  // the rest. The "//" test above guarantees that position 2 exists.
  const auto authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  if (authority.empty()) return false;
  // Covers the whole address, path and query included. Values up to 0x20 take in space, tab and
  // line breaks, and 0x7f is DEL; bytes from 0x80 up pass, so UTF-8 text is accepted.
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

}  // namespace wexo::app_config
