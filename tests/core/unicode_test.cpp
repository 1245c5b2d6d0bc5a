#include <gtest/gtest.h>

#include "lib/unicode.hpp"

namespace wexo::unicode {
namespace {

TEST(Unicode, TrimsWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  };
  // Only the ends are trimmed; the blank inside "a b" stays.
  const Case cases[] = {
      {"  1024  ", "1024"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000a b\u0085", "a b"},
      {"\u200Bzero width\u200B", "\u200Bzero width\u200B"},  // not White_Space
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Unicode, ControlCodePoints) {
  EXPECT_FALSE(has_control("plain text ü 中"));
  EXPECT_TRUE(has_control("a\tb"));
  EXPECT_TRUE(has_control("a\x7F"));
  EXPECT_TRUE(has_control("a\u0085b"));
  EXPECT_TRUE(has_control("a\u009Fb"));
  // U+00A0 comes right after the control range that ends at U+009F, so this guards its upper edge.
  EXPECT_FALSE(has_control("a\u00A0b"));
  EXPECT_TRUE(has_control("bad \xC3"));  // malformed counts as unacceptable
}

TEST(Unicode, Utf8Validation) {
  // The refused rows are an overlong form, a surrogate, a code point above U+10FFFF, a sequence
  // cut short and a lone continuation byte.
  const std::pair<std::string, bool> cases[] = {
      {"abc", true},          {"\xC3\xA9", true},   {"\xF0\x9F\x98\x80", true}, {"\xC0\xAF", false},
      {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xE2\x82", false},        {"\x80", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(is_valid_utf8(text), ok);
}

TEST(Unicode, LossyUtf8ReplacesEachBadByte) {
  // The literal with \x80 is split because a hex escape takes in every hex digit that follows, and
  // b is one.
  const std::pair<std::string, std::string> cases[] = {
      {"plain ü 中", "plain ü 中"},
      {"a\x80" "b", "a\uFFFDb"},
      {"\xE2\x82", "\uFFFD\uFFFD"},  // a cut sequence: one replacement per byte
      {"\xC3\xA9\xFF", "\xC3\xA9\uFFFD"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_utf8_lossy(in), out) << in;
}

}  // namespace
}  // namespace wexo::unicode
