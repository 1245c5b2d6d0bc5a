/*
 * Converts the settings and their enums between C++ values and JSON. Both readers run the same
 * field table, and the three writers share build, differing in the JSON type and the spacing. An
 * enumerator's number is its index in the name array, in both directions, so enumerators and names
 * must be kept in the same order.
 */
#include "state/user_settings.hpp"

#include "lib/json_strict.hpp"
#include "lib/json_text.hpp"

namespace wexo::state {
namespace js = json_strict;

// The index is not range-checked, here or in the two overloads below, so the value must be a
// declared enumerator.
std::string_view to_text(ProxyMode mode) { return kProxyModeNames[static_cast<std::size_t>(mode)]; }
std::string_view to_text(AppTheme theme) { return kAppThemeNames[static_cast<std::size_t>(theme)]; }
std::string_view to_text(AutoRefreshInterval interval) {
  return kAutoRefreshNames[static_cast<std::size_t>(interval)];
}

// The position of the matching name becomes the enumerator: "smart" is at index 1, which is
// ProxyMode::smart.
std::expected<ProxyMode, std::string> proxy_mode_from_value(const json& value) {
  std::size_t index = 0;
  if (auto err = js::read_enum(value, kProxyModeNames, index); !err.empty()) return std::unexpected(err);
  return static_cast<ProxyMode>(index);
}

namespace {

// Writes out only when the name was recognized; a refused value leaves the member as it was and
// returns the error text.
template <class E, std::size_t N>
std::string read_enum_into(const json& value, const std::array<std::string_view, N>& names, E& out) {
  std::size_t index = 0;
  auto err = js::read_enum(value, names, index);
  if (err.empty()) out = static_cast<E>(index);
  return err;
}

// The false in each row marks a key that may be absent. A new setting needs a row here and a line
// in build, or it is lost on reading or on writing.
constexpr js::Field<UserSettings> kFields[] = {
    {"proxyMode", false, [](const json& v, UserSettings& s) { return read_enum_into(v, kProxyModeNames, s.proxyMode); }},
    {"selectedNodeId", false, [](const json& v, UserSettings& s) { return js::read_optional_string(v, s.selectedNodeId); }},
    {"locale", false, [](const json& v, UserSettings& s) { return js::read_optional_string(v, s.locale); }},
    {"autoRefresh", false, [](const json& v, UserSettings& s) { return read_enum_into(v, kAutoRefreshNames, s.autoRefresh); }},
    {"closeToTray", false, [](const json& v, UserSettings& s) { return js::read_bool(v, s.closeToTray); }},
    {"startOnBoot", false, [](const json& v, UserSettings& s) { return js::read_bool(v, s.startOnBoot); }},
    {"theme", false, [](const json& v, UserSettings& s) { return read_enum_into(v, kAppThemeNames, s.theme); }},
};
constexpr js::Record<UserSettings> kRecord{"struct UserSettings", kFields, 0};

}  // namespace

std::expected<UserSettings, std::string> UserSettings::from_json(std::string_view text) {
  return js::decode_text(kRecord, text);
}

std::expected<UserSettings, std::string> UserSettings::from_value(const json& value) {
  return js::decode(kRecord, value);
}

// Defined here and not in the header, so only this file can instantiate it. Absent options are
// written as null, which keeps all seven keys in the output.
template <class J>
J UserSettings::build() const {
  J out = J::object();
  out["proxyMode"] = to_text(proxyMode);
  out["selectedNodeId"] = selectedNodeId ? J(*selectedNodeId) : J(nullptr);
  out["locale"] = locale ? J(*locale) : J(nullptr);
  out["autoRefresh"] = to_text(autoRefresh);
  out["closeToTray"] = closeToTray;
  out["startOnBoot"] = startOnBoot;
  out["theme"] = to_text(theme);
  return out;
}

std::string UserSettings::write_json_pretty() const {
  return json_text::pretty(build<ordered_json>());
}

std::string UserSettings::write_json() const {
  return json_text::compact(build<ordered_json>());
}

json UserSettings::to_value() const {
  return build<json>();
}

}  // namespace wexo::state
