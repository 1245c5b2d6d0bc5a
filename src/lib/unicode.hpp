// UTF-8 checks and Unicode White_Space trimming shared by every text rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wexo::unicode {

bool is_valid_utf8(std::string_view text);

// The text with every byte that does not start a well-formed sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view text);

// Characters of the Unicode White_Space property.
bool is_white_space(char32_t cp);

// Leading and trailing White_Space removed; the input must be valid UTF-8.
std::string_view trim(std::string_view text);

// C0 controls, DEL and the C1 range (U+0000..U+001F, U+007F..U+009F).
bool is_control(char32_t cp);
bool has_control(std::string_view text);

// Decodes the code point starting at text[pos] and advances pos; nullopt on a malformed sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

}  // namespace wexo::unicode
