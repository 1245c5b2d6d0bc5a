/*
 * Escapes text in one pass over its bytes, so a multi-byte UTF-8 character comes out as one escape
 * per byte.
 */
#include "lib/percent_encode.hpp"

namespace wexo::percent {

std::string encode(std::string_view text, std::string_view kept_marks, bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      (c != 0 && kept_marks.find(ch) != std::string_view::npos);
    if (keep) {
      out += ch;
    } else if (c == ' ' && space_as_plus) {
      out += '+';
    } else {
      out += '%';
      // The high four bits pick the first digit and the low four the second: 0x2F gives "2F".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace wexo::percent
