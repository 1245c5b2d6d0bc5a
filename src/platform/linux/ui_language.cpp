#include "platform/ui_language.hpp"

#include <cstdlib>
#include <string_view>

namespace wexo::platform {

std::optional<std::string> preferred_ui_language() {
  // GLib's order: LANGUAGE (a colon list), then LC_ALL, LC_MESSAGES, LANG.
  for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string_view value(v);
    value = value.substr(0, value.find(':'));
    value = value.substr(0, value.find('.'));  // encoding
    value = value.substr(0, value.find('@'));  // modifier
    if (value.empty() || value == "C" || value == "POSIX") continue;
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace wexo::platform
