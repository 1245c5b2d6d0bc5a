/*
 * Checks how two IPC payloads decode from JSON into structs, in both object and array form. A
 * payload that does not fit becomes an INVALID_IPC_PAYLOAD error, whose details carry the channel
 * name the caller passed in and the decoder's reason.
 */
#include <gtest/gtest.h>

#include "commands/payloads.hpp"

namespace wexo::commands {
namespace {

TEST(Payloads, KeyAndSelection) {
  struct Case {
    const char* payload;
    const char* reason;  // nullptr: decodes
  };
  const Case key_cases[] = {
      {R"({"key":"abc"})", nullptr},
      {R"(["abc"])", nullptr},
      {R"({})", "missing field `key`"},
      {R"({"key":null})", "field `key`: invalid type: null, expected a string"},
      {R"([])", "invalid length 0, expected struct KeyPayload with 1 element"},
      {R"("abc")", "invalid type: string, expected struct KeyPayload"},
      {R"(5)", "invalid type: integer `5`, expected struct KeyPayload"},
  };
  for (const auto& c : key_cases) {
    auto p = parse_key_payload("key:replace", json::parse(c.payload));
    if (!c.reason) {
      EXPECT_TRUE(p) << c.payload;
      continue;
    }
    ASSERT_FALSE(p) << c.payload;
    // The whole error is compared, so a change to the code, the message or either detail fails
    // here.
    EXPECT_EQ(p.error(), AppError::make("INVALID_IPC_PAYLOAD", "The IPC payload is invalid",
                                        json{{"channel", "key:replace"}, {"reason", c.reason}}));
  }

  // Null leaves mode and nodeId empty, and the unknown member "extra" is ignored.
  auto sel = parse_selection_payload("selection:set", json::parse(R"({"mode":null,"nodeId":null,"extra":1})"));
  ASSERT_TRUE(sel);
  EXPECT_FALSE(sel->mode);
  EXPECT_FALSE(sel->nodeId);
  // Array elements go by position: mode first, then nodeId.
  sel = parse_selection_payload("selection:set", json::parse(R"(["global","7"])"));
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->mode, state::ProxyMode::global);
  EXPECT_EQ(sel->nodeId, "7");
  // The array form must have both elements, mode names are case-sensitive, and a bare number is
  // neither form.
  EXPECT_FALSE(parse_selection_payload("selection:set", json::parse(R"(["global"])")));
  EXPECT_FALSE(parse_selection_payload("selection:set", json::parse(R"({"mode":"Global"})")));
  EXPECT_FALSE(parse_selection_payload("selection:set", json::parse(R"(1)")));
}

}  // namespace
}  // namespace wexo::commands
