/*
 * Exercises account:activate and account:reset through the IPC dispatcher. Both send the action
 * with the stored key, then fetch the account with an info request and return it. The payload's
 * key only serves as a check against the stored one. The request log and the file snapshots show
 * how far a call got before it failed.
 */
#include <gtest/gtest.h>

#include "account_flows/flow_fixture.hpp"

namespace wexo {
namespace {
using testing::account_json;
using testing::AccountFlows;
using testing::node_json;
using Reply = testing::FakeAccountService::Reply;

const json kNodes = {node_json(7, "Tokyo"), node_json(9, "Oslo")};

// The payload does carry a key here, but it cannot stand in for a stored one.
TEST_F(AccountFlows, AccountActionWithoutKeySendsNothing) {
  for (const char* channel : {"account:activate", "account:reset"}) {
    const auto result = invoke(channel, {{"key", "k"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AppError::make("KEY_MISSING", "No account key is stored"));
  }
  EXPECT_EQ(accounts.request_count(), 0u);
}

TEST_F(AccountFlows, AccountActionPayloadKeyMustMatchTheStoredOne) {
  store_key("stored-key");
  serve_account(account_json(kNodes));
  accounts.reply_json("activate", "{}");
  accounts.reply_json("reset", "[]");
  struct Case {
    const char* name;
    json payload;
    const char* code;  // nullptr: success
  };
  // A payload without a key member passes whatever its type. A key member must be text, is trimmed
  // before it is compared, and gives KEY_INVALID when nothing is left, not KEY_MISMATCH.
  const Case cases[] = {
      {"null payload", nullptr, nullptr},
      {"object without key", {{"other", 1}}, nullptr},
      {"not an object", "text", nullptr},
      {"stored key with blanks", {{"key", "  stored-key\n"}}, nullptr},
      {"other key", {{"key", "someone-else"}}, "KEY_MISMATCH"},
      {"null key", {{"key", nullptr}}, "INVALID_IPC_PAYLOAD"},
      {"number key", {{"key", 5}}, "INVALID_IPC_PAYLOAD"},
      {"blank key", {{"key", " "}}, "KEY_INVALID"},
  };
  for (const auto& [channel, action] : {std::pair{"account:activate", "activate"}, {"account:reset", "reset"}}) {
    for (const auto& c : cases) {
      accounts.clear_log();
      const auto before = files();
      const auto result = invoke(channel, c.payload);
      if (!c.code) {
        ASSERT_TRUE(result) << channel << " " << c.name << ": " << result.error().fmt_debug();
        EXPECT_EQ(result->at("uuid"), "3f1c-uuid");
        EXPECT_EQ(account_calls(action), 1u) << c.name;
        // The log was cleared for this case, so front() is the first request sent: the action
        // comes before the info request.
        EXPECT_EQ(accounts.requests().front().query, std::string("act=") + action + "&key=stored-key");
        EXPECT_EQ(account_calls("info"), 1u) << "refreshed after the action";
        continue;
      }
      ASSERT_FALSE(result) << channel << " " << c.name;
      EXPECT_EQ(result.error().code, c.code) << c.name;
      if (result.error().code == "INVALID_IPC_PAYLOAD") {
        EXPECT_EQ(result.error().details->at("channel"), channel);
      }
      if (result.error().code == "KEY_MISMATCH") {
        EXPECT_EQ(result.error().message, "The requested account action does not match the stored key");
      }
      // A refusal comes before anything is sent, so the action cannot have taken effect on the
      // account.
      EXPECT_EQ(accounts.request_count(), 0u) << c.name;
      EXPECT_EQ(files(), before) << c.name;
    }
  }
}

TEST_F(AccountFlows, AccountActionFailures) {
  store_key("k");
  accounts.reply_json("reset", "{}");
  accounts.reply("info", Reply{500, ""});
  const auto refresh_failed = invoke("account:reset");
  ASSERT_FALSE(refresh_failed);
  EXPECT_EQ(refresh_failed.error().code, "NODE_API_HTTP_ERROR") << "the refresh's error, after the action took effect";
  EXPECT_EQ(account_calls("reset"), 1u);

  accounts.reply("activate", Reply{200, "not json"});
  EXPECT_EQ(invoke("account:activate").error().code, "NODE_API_MALFORMED_RESPONSE");
  // The one info request is the reset's above, as the log is not cleared between the two calls.
  EXPECT_EQ(account_calls("info"), 1u) << "no refresh after a failed action";
}

TEST_F(AccountFlows, AccountActionWhileConnectedWritesThePendingConfig) {
  store_key("k");
  serve_account(account_json(kNodes));
  accounts.reply_json("activate", "{}");
  write_work_file("config.yaml", "running\n");
  connect();
  ASSERT_TRUE(invoke("account:activate"));
  // The core is running on config.yaml, so the new configuration must go to a file beside it.
  EXPECT_EQ(work_file("config.yaml"), "running\n");
  EXPECT_TRUE(work_file("config.pending.yaml"));
}

}  // namespace
}  // namespace wexo
