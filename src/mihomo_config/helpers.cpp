/*
 * Puts text values into proxy entries and reduces optional text to trimmed content or nothing. The
 * optional forms all end in one trimming function, so absent and blank text are treated alike and
 * add no key.
 */
#include "mihomo_config/helpers.hpp"

#include "lib/ascii.hpp"
#include "lib/unicode.hpp"

namespace wexo::mihomo_config {

// The text goes in as given, even when empty or padded with spaces.
void insert_str(json& map, std::string_view key, std::string_view text) { map[std::string(key)] = std::string(text); }

void insert_optional_str(json& map, std::string_view key, std::optional<std::string_view> text) {
  // Blank text leaves a value already under the key untouched; it does not remove it.
  if (auto value = non_empty_trimmed(text)) map[std::string(key)] = std::move(*value);
}

void insert_optional_str(json& map, std::string_view key, const std::optional<std::string>& text) {
  insert_optional_str(map, key, text ? std::optional<std::string_view>(*text) : std::nullopt);
}

void insert_password_udp(json& entry, std::string_view text) {
  insert_str(entry, "password", text);
  entry["udp"] = true;
}

std::optional<std::string> non_empty_trimmed(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const auto trimmed = unicode::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  // trimmed still points into the caller's text, so the result is copied out of it.
  return std::string(trimmed);
}

std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& text) {
  return non_empty_trimmed(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

std::optional<std::string> first_non_empty(std::span<const std::string> texts) {
  for (const auto& text : texts) {
    // For {" ", " ab ", "c"} the first entry trims to nothing and the second returns "ab".
    if (auto value = non_empty_trimmed(std::optional<std::string_view>(text))) return value;
  }
  return std::nullopt;
}

bool is_reality(std::string_view text) { return ascii::iequals(text, "reality"); }

std::vector<std::string> other_proxy_names(std::span<const std::string> names,
                                           std::optional<std::string_view> selected) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    // Names are compared byte for byte; without a selection they are all kept.
    if (!selected || name != *selected) out.push_back(name);
  }
  return out;
}

}  // namespace wexo::mihomo_config
