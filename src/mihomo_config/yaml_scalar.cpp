/*
 * Walks a UTF-8 text one code point at a time and builds the quoted scalar, choosing for each a
 * short escape, its original bytes or a numeric escape. Invalid input abandons the partly built
 * result.
 */
#include "mihomo_config/yaml_scalar.hpp"

#include "lib/unicode.hpp"

namespace wexo::mihomo_config {
namespace {

// YAML 1.2 printable characters, less the ones that are only safe escaped. U+0080..U+00A0 stay escaped as
// the emitter always wrote them.
bool written_raw(char32_t cp) {
  if (cp >= 0x20 && cp <= 0x7E) return true;
  // The bounds of this range and the next leave out the surrogates U+D800 to U+DFFF.
  if (cp >= 0xA1 && cp <= 0xD7FF) return cp != 0x2028 && cp != 0x2029;
  if (cp >= 0xE000 && cp <= 0xFFFD) return cp != 0xFEFF;
  return cp >= 0x10000 && cp <= 0x10FFFF;
}

void append_escape(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  int digits = 8;
  out += '\\';
  if (cp <= 0xFF) {
    out += 'x';
    digits = 2;
  } else if (cp <= 0xFFFF) {
    out += 'u';
    digits = 4;
  } else {
    out += 'U';
  }
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

}  // namespace

std::optional<std::string> double_quoted_scalar(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // The call moves pos past the code point, so start to pos spans exactly its source bytes,
    // which the raw case copies.
    const auto cp = unicode::next_code_point(text, pos);
    if (!cp) return std::nullopt;
    switch (*cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\b': out += "\\b"; break;
      case U'\f': out += "\\f"; break;
      default:
        if (written_raw(*cp)) {
          out.append(text.substr(start, pos - start));
        } else {
          append_escape(out, *cp);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace wexo::mihomo_config
