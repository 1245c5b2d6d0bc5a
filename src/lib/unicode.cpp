/*
 * Decodes UTF-8 strictly, one code point at a time, and builds validation, lossy repair, control
 * detection and trimming on that one decoder. The decoder moves the caller's position only past a
 * well-formed sequence, so a loop that goes on after a failure has to advance by itself.
 */
#include "lib/unicode.hpp"

namespace wexo::unicode {

// pos must be below text.size(), because the lead byte is read without a check.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t len;
  char32_t cp;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
  } else {
    // Stray continuation bytes end here, as do 0xC0 and 0xC1, which could only begin overlong
    // forms, and leads above 0xF4.
    return std::nullopt;
  }
  if (pos + len > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  pos += len;
  return cp;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!next_code_point(text, pos)) return false;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t begin = pos;
    if (next_code_point(text, pos)) {
      out.append(text, begin, pos - begin);
    } else {
      out += "\xEF\xBF\xBD";
      // Skips a single byte, so a good character after a broken lead survives: E2 41 becomes
      // U+FFFD and "A".
      pos = begin + 1;
    }
  }
  return out;
}

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

bool has_control(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto cp = next_code_point(text, pos);
    if (!cp) return true;  // malformed bytes are never acceptable text
    if (is_control(*cp)) return true;
  }
  return false;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    auto cp = next_code_point(text, next);
    if (!cp || !is_white_space(*cp)) break;
    begin = next;
  }
  std::size_t end = begin;
  // Starting at begin makes text of white space alone come out empty.
  std::size_t content_end = begin;
  while (end < text.size()) {
    auto cp = next_code_point(text, end);
    if (!cp) return text.substr(begin);  // leave malformed tails alone
    // Moves only past characters that are not white space, so inner spaces stay: for "a b " it
    // stops at 3.
    if (!is_white_space(*cp)) content_end = end;
  }
  return text.substr(begin, content_end - begin);
}

}  // namespace wexo::unicode
