#include "platform/paths.hpp"

#include <cstdlib>

#include "lib/unicode.hpp"

namespace wexo::platform {
namespace {

std::expected<std::filesystem::path, std::string> xdg_dir(const char* var, const char* fallback) {
  // Relative values are invalid by the XDG rules and are ignored.
  if (const char* v = std::getenv(var); v && *v == '/') return std::filesystem::path(v);
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return std::unexpected(std::string("unknown path"));
  return std::filesystem::path(home) / fallback;
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view app_id) {
  auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return *base / std::string(app_id);
}

std::filesystem::path program_data_dir() {
  // Trimmed like the other machine-wide settings; a blank value counts as unset.
  if (const char* v = std::getenv("ProgramData"); v && unicode::is_valid_utf8(v)) {
    if (const auto trimmed = unicode::trim(v); !trimmed.empty()) return std::filesystem::path(trimmed);
  }
  return "/var/lib";
}

std::expected<std::filesystem::path, std::string> user_config_dir() {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

}  // namespace wexo::platform
