// The user's choices, stored in settings.json and exchanged with the page.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace wexo::state {

enum class ProxyMode { split, smart, global };
enum class AppTheme { system, light, dark };
enum class AutoRefreshInterval { off, h6, h12, h24 };

inline constexpr std::array<std::string_view, 3> kProxyModeNames{"split", "smart", "global"};
inline constexpr std::array<std::string_view, 3> kAppThemeNames{"system", "light", "dark"};
inline constexpr std::array<std::string_view, 4> kAutoRefreshNames{"off", "6h", "12h", "24h"};

std::string_view to_text(ProxyMode mode);
std::string_view to_text(AppTheme theme);
std::string_view to_text(AutoRefreshInterval interval);

// Reads an enum from a JSON value: its text, or an object with the text as its only key and null as the value.
std::expected<ProxyMode, std::string> proxy_mode_from_value(const json& value);

struct UserSettings {
  ProxyMode proxyMode = ProxyMode::split;
  std::optional<std::string> selectedNodeId;
  std::optional<std::string> locale;
  AutoRefreshInterval autoRefresh = AutoRefreshInterval::h12;
  bool closeToTray = true;
  bool startOnBoot = false;
  AppTheme theme = AppTheme::system;

  // settings.json: repeated keys refused.
  static std::expected<UserSettings, std::string> from_json(std::string_view text);
  // The "settings:set" payload.
  static std::expected<UserSettings, std::string> from_value(const json& value);

  std::string write_json_pretty() const;  // settings.json, declared key order
  std::string write_json() const;         // event payload, compact, declared key order
  json to_value() const;                  // channel result, keys sorted

  bool operator==(const UserSettings&) const = default;

 private:
  template <class J>
  J build() const;
};

// Trims and checks selectedNodeId and locale; the locale becomes its two-letter language. SETTINGS_INVALID.
Result<UserSettings> normalize_settings(UserSettings settings);

// Language of a locale name ("zh-Hans-CN", "pt_BR") when it is one the program speaks.
std::optional<std::string> supported_language(std::string_view name);

// The OS language when the program speaks it, else "en".
std::string system_locale();

}  // namespace wexo::state
