/*
 * Checks strict JSON reading in two layers: parse turns text into a value or an error string, and
 * a Record then decodes that value into a struct, field by field. The layers meet at repeated
 * keys: parse marks them inside the value, and decoding refuses a repeat of a field the record
 * knows. The integer readers are checked apart, on their range limits.
 */
#include <gtest/gtest.h>

#include "lib/json_strict.hpp"

namespace wexo::json_strict {
namespace {

TEST(JsonStrictParse, RefusesWhatIsNotOneJsonValue) {
  const char* bad[] = {"", "   ", "\xEF\xBB\xBF{}", "{} x", "{\"a\":}", "[1,]", "{\"a\":\"\xFF\"}"};
  for (const char* text : bad) EXPECT_FALSE(parse(text)) << text;
  EXPECT_TRUE(parse(" {\"a\" : [1, 2.5, null, true]}\n"));
}

// The reader's texts quote what it read last, which may be a key or a uuid cut short: an error says only
// what went wrong and where.
TEST(JsonStrictParse, ErrorsSayWhatAndWhereNeverTheTextRead) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"{\"accountKey\": \"sk-SECRET-1}",
       "syntax error while parsing value - invalid string: missing closing quote at line 1 column 29"},
      {"{\n  \"accountKey\": \"sk-SECRET\n-1\"\n}",
       "syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped to "
       "\\u000A or \\n at line 2 column 27"},
      {"{\"k\":\"SECRET\\u12\"}",
       "syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits at line 1 "
       "column 17"},
      {"{\"k\": SECRET}", "syntax error while parsing value - invalid literal at line 1 column 7"},
      {"{} SECRET", "syntax error while parsing value - invalid literal; expected end of input at line 1 column 4"},
      {"{\"k\":\"SECRET\" \"a\"}",
       "syntax error while parsing object - unexpected string literal; expected '}' at line 1 column 17"},
      {"[1e999]", "number overflow at line 1 column 6"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
    EXPECT_EQ(parsed.error().find("SECRET"), std::string::npos) << c.text;
  }
}

TEST(JsonStrictParse, CapsNesting) {
  // 200 levels must pass and 100000 must fail; the exact cap between them is not pinned. The deep
  // text also lacks its closing brackets, so only the word "nesting" in the error shows that the
  // cap stopped it.
  EXPECT_TRUE(parse(std::string(200, '[') + std::string(200, ']')));
  auto deep = parse(std::string(100000, '['));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().find("nesting"), std::string::npos);
}

TEST(JsonStrictParse, MarksRepeatedKeysAndKeepsTheLastValue) {
  auto v = parse(R"({"a":1,"b":{"c":1,"c":2},"a":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["a"], 3);
  EXPECT_EQ((*v)["b"]["c"], 2);
  // The marker is an ordinary member of the parsed object and would show up in a dump.
  // forget_repeated_keys has to run before the value is written out; the dump below is free of it
  // at both levels.
  EXPECT_TRUE(v->contains(std::string(kRepeatedKeys)));
  forget_repeated_keys(*v);
  EXPECT_EQ(v->dump(), R"({"a":3,"b":{"c":2}})");
}

struct Pair {
  std::string key;
  std::optional<std::string> note;
};
// Table order is also the order of the array form: key is element 0, note is element 1. The flag
// says whether the field must be present in the object form, so a missing key is an error and a
// missing note is not.
constexpr Field<Pair> kPairFields[] = {
    {"key", true, [](const json& v, Pair& p) { return read_string(v, p.key); }},
    {"note", false, [](const json& v, Pair& p) { return read_optional_string(v, p.note); }},
};
// The last number has to match the length of kPairFields. The name and the count both appear in
// error texts, as in "struct Pair with 2 elements".
constexpr Record<Pair> kPair{"struct Pair", kPairFields, 2};

TEST(JsonStrictDecode, ObjectAndArrayForms) {
  struct Case {
    const char* text;
    const char* error;  // empty: decodes
  };
  // A repeated key matters only for a known field: two "key" members fail, two "other" members
  // pass. The array form needs both elements, so ["k"] fails even though note may be left out of
  // an object.
  const Case cases[] = {
      {R"({"key":"k"})", ""},
      {R"({"key":"k","note":null,"other":[1]})", ""},
      {R"(["k",null])", ""},
      {R"({})", "missing field `key`"},
      {R"({"key":"a","key":"b"})", "duplicate field `key`"},
      {R"({"key":"a","other":1,"other":2})", ""},
      {R"({"key":null})", "field `key`: invalid type: null, expected a string"},
      {R"({"key":5})", "field `key`: invalid type: integer `5`, expected a string"},
      {R"(["k"])", "invalid length 1, expected struct Pair with 2 elements"},
      {R"(["k",null,1])", "invalid length 3, expected fewer elements in array"},
      {R"("k")", "invalid type: string, expected struct Pair"},  // never the string itself
      {R"(1.5)", "invalid type: floating point `1.5`, expected struct Pair"},
      {R"(null)", "invalid type: null, expected struct Pair"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_text(kPair, c.text);
    if (*c.error == '\0') {
      // The streamed error() is evaluated only when the expectation fails, so it is not called on
      // a decoded value.
      EXPECT_TRUE(decoded) << c.text << ": " << decoded.error();
    } else {
      ASSERT_FALSE(decoded) << c.text;
      EXPECT_EQ(decoded.error(), c.error) << c.text;
    }
  }
}

TEST(JsonStrictDecode, IntegersOnlyInRange) {
  struct Case {
    const char* text;
    bool u64_ok;
    bool i64_ok;
  };
  // 18446744073709551615 is 2^64-1, the top of the unsigned range and too big for the signed one;
  // 9223372036854775807 is 2^63-1 and fits both. 1.0 is refused although it is whole, because it
  // was written as a floating point number.
  const Case cases[] = {
      {"0", true, true},
      {"-1", false, true},
      {"18446744073709551615", true, false},
      {"9223372036854775807", true, true},
      {"-9223372036854775808", false, true},
      {"1.0", false, false},
      {"\"1\"", false, false},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    // The readers return an error text that is empty on success, so empty() is the success flag.
    EXPECT_EQ(read_u64(*v, u).empty(), c.u64_ok) << c.text;
    EXPECT_EQ(read_i64(*v, i).empty(), c.i64_ok) << c.text;
  }
  // Values built in code are signed integers even when they are not negative.
  std::uint64_t u = 1;
  EXPECT_TRUE(read_u64(json(0), u).empty());
  // u started at 1, so 0 shows that the reader stored the value.
  EXPECT_EQ(u, 0u);
  EXPECT_FALSE(read_u64(json(-1), u).empty());
}

}  // namespace
}  // namespace wexo::json_strict
