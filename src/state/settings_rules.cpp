/*
 * Checks the two free-text settings and maps locale names to one of five languages.
 * normalize_settings refuses text it cannot use, while supported_language answers it with nullopt
 * and system_locale with "en".
 */
#include <array>

#include "lib/ascii.hpp"
#include "lib/unicode.hpp"
#include "platform/ui_language.hpp"
#include "state/user_settings.hpp"

namespace wexo::state {
namespace {

constexpr std::array<std::string_view, 5> kLanguages{"en", "zh", "ru", "es", "pt"};

// Text that trims to nothing counts as absent, so a blank entry clears the choice instead of
// failing a check.
std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = unicode::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> known_language(std::string lang) {
  for (auto l : kLanguages) {
    if (lang == l) return lang;
  }
  return std::nullopt;
}

}  // namespace

Result<UserSettings> normalize_settings(UserSettings s) {
  s.selectedNodeId = trimmed_or_absent(s.selectedNodeId);
  // Measured after trimming, and in bytes: 256 pass, 257 fail.
  if (s.selectedNodeId && (s.selectedNodeId->size() > 256 || unicode::has_control(*s.selectedNodeId))) {
    return fail("SETTINGS_INVALID", "The selected node identifier is invalid");
  }
  s.locale = trimmed_or_absent(s.locale);
  if (s.locale) {
    const auto& l = *s.locale;
    const bool valid = l.size() <= 35 && l.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789-") == std::string::npos;
    if (!valid) return fail("SETTINGS_INVALID", "The locale identifier is invalid");
    // "zh-Hans-CN" is cut at index 2 to "zh"; "EN" has no hyphen, so the whole text is taken and
    // lowered. "pt_BR" never gets here, as the check above refuses the underscore.
    auto lang = known_language(ascii::lower(std::string_view(l).substr(0, l.find('-'))));
    if (!lang) return fail("SETTINGS_INVALID", "The selected locale is not supported");
    s.locale = std::move(lang);
  }
  return s;
}

std::optional<std::string> supported_language(std::string_view name) {
  auto t = unicode::trim(name);
  // Unlike the settings, this accepts both separators: "pt_BR" and "pt-BR" give "pt".
  t = t.substr(0, t.find_first_of("_-"));
  return known_language(ascii::lower(t));
}

std::string system_locale() {
  auto name = platform::preferred_ui_language();
  if (!name) return "en";
  return supported_language(*name).value_or("en");
}

}  // namespace wexo::state
