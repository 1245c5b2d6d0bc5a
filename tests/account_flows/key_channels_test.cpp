/*
 * Exercises key:replace, key:get and key:requestNew through the IPC dispatcher. key:replace checks
 * the payload, fetches the account with the new key, and only then stores the key and the account;
 * a refusal at either check leaves both as they were. A failed cache write after that is undone.
 * key:requestNew returns a key without storing it. The tests compare files() before and after and
 * ask key:get, which shows that the stored key can still be read.
 */
#include <functional>

#include <gtest/gtest.h>

#include "account_flows/flow_fixture.hpp"

namespace wexo {
namespace {
using testing::account_json;
using testing::AccountFlows;
using testing::node_json;
using Reply = testing::FakeAccountService::Reply;

const json kNodes = {node_json(7, "Tokyo"), node_json(9, "Oslo")};

TEST_F(AccountFlows, ReplaceKeyStoresTheTrimmedKeyAndItsAccount) {
  serve_account(account_json(kNodes));
  // U+3000 is a white-space character outside ASCII, so the trimming has to know Unicode.
  const auto result = invoke("key:replace", {{"key", " \u3000new-key\t"}});
  ASSERT_TRUE(result) << result.error().fmt_debug();
  EXPECT_EQ(result->at("uuid"), "3f1c-uuid");
  EXPECT_EQ(accounts.requests().back().query, "act=info&key=new-key");
  EXPECT_EQ(invoke("key:get"), json({{"key", "new-key"}}));
  EXPECT_TRUE(app.read_file("account-cache.json"));
  EXPECT_EQ(app.read_file("config.json")->find("new-key"), std::string::npos) << "never in clear";
  // The whole list is compared: a missing, extra or reordered event fails.
  EXPECT_EQ(app.event_names(),
            (std::vector<std::string>{"selection:onChange", "settings:onChange", "node:onListUpdated"}));
  EXPECT_EQ(app.count("tray_refresh"), 1);
  EXPECT_TRUE(work_file("config.yaml"));
}

TEST_F(AccountFlows, ReplaceKeyWhileConnectedWritesThePendingConfig) {
  serve_account(account_json(kNodes));
  write_work_file("config.yaml", "running\n");
  connect();
  ASSERT_TRUE(invoke("key:replace", {{"key", "k2"}}));
  // The running core's configuration must not change under it; the new one waits in
  // config.pending.yaml.
  EXPECT_EQ(work_file("config.yaml"), "running\n");
  EXPECT_TRUE(work_file("config.pending.yaml"));
}

TEST_F(AccountFlows, RefusedReplacementLeavesKeyAndCache) {
  struct Case {
    const char* name;
    json payload;
    std::optional<Reply> reply;  // nullopt: keep the good account
    AppError error;
    bool sent;
  };
  // The first four are refused on the payload alone, the last three on the service's reply, hence
  // sent. The control character's literal is split because \x takes every hex digit that follows:
  // "\x01b" would be the single character 0x1b.
  const Case cases[] = {
      {"no key member", json::object(), std::nullopt,
       AppError::make("INVALID_IPC_PAYLOAD", "The IPC payload is invalid"), false},
      {"key not text", {{"key", 5}}, std::nullopt, AppError::make("INVALID_IPC_PAYLOAD", "The IPC payload is invalid"),
       false},
      {"blank key", {{"key", "  "}}, std::nullopt, AppError::make("KEY_INVALID", "The account key is empty or invalid"),
       false},
      {"control character", {{"key", "a\x01" "b"}}, std::nullopt,
       AppError::make("KEY_INVALID", "The account key is empty or invalid"), false},
      {"rejected", {{"key", "k2"}}, Reply{403, ""}, AppError::make("KEY_INVALID", "The account key was rejected"),
       true},
      {"enabled without nodes", {{"key", "k2"}}, Reply{200, account_json(json::array()).dump()},
       AppError::make("NODE_API_EMPTY_NODES",
                      "The account service returned no usable node data; the stored key was not changed"),
       true},
      {"enabled, malformed nodes", {{"key", "k2"}}, Reply{200, account_json({json("x")}).dump()},
       AppError::make("NODE_API_EMPTY_NODES",
                      "The account service returned no usable node data; the stored key was not changed"),
       true},
  };
  store_key("old-key");
  serve_account(account_json(kNodes));
  // Fills the cache, so the comparisons below have an account to lose.
  ASSERT_TRUE(invoke("node:refresh"));
  for (const auto& c : cases) {
    // Starts each case from the good reply; the bad one of the case before would otherwise still
    // be served.
    serve_account(account_json(kNodes));
    if (c.reply) accounts.reply("info", *c.reply);
    accounts.clear_log();
    app.clear_records();
    const auto before = files();
    const auto result = invoke("key:replace", c.payload);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().code, c.error.code) << c.name;
    EXPECT_EQ(result.error().message, c.error.message) << c.name;
    if (c.error.code == "INVALID_IPC_PAYLOAD") {
      EXPECT_EQ(result.error().details->at("channel"), "key:replace");
    }
    EXPECT_EQ(accounts.request_count() > 0, c.sent) << c.name;
    EXPECT_EQ(files(), before) << c.name;
    EXPECT_TRUE(app.events().empty()) << c.name;
    EXPECT_EQ(invoke("key:get"), json({{"key", "old-key"}})) << c.name;
  }
}

// An empty node list is refused for an enabled account, as in the table above, but not when enable
// is 0.
TEST_F(AccountFlows, DisabledAccountKeyIsAccepted) {
  serve_account(account_json(json::array(), false, 0));
  const auto result = invoke("key:replace", {{"key", "k-disabled"}});
  ASSERT_TRUE(result) << result.error().fmt_debug();
  EXPECT_EQ(result->at("enabled"), false);
  EXPECT_EQ(invoke("key:get"), json({{"key", "k-disabled"}}));
}

// The stored key and the cached account must never belong to different accounts.
TEST_F(AccountFlows, CacheWriteFailurePutsThePreviousKeyBack) {
  for (const bool had_key : {true, false}) {
    SCOPED_TRACE(had_key ? "with a previous key" : "without a previous key");
    std::filesystem::remove(app.file("config.json"));
    // remove_all, because the first round leaves a directory with an entry in the cache's place,
    // which remove would refuse.
    std::filesystem::remove_all(app.file("account-cache.json"));
    if (had_key) store_key("old-key");
    const auto before = files();
    // A directory in the cache's place makes its replacement fail.
    std::filesystem::create_directories(app.file("account-cache.json") / "x");
    serve_account(account_json(kNodes));
    const auto result = invoke("key:replace", {{"key", "new-key"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "DATA_STORE_WRITE_FAILED");
    // Without a previous key the snapshot was taken with config.json removed, so the match needs
    // the file gone again.
    EXPECT_EQ(app.read_file("config.json"), before.config);
    EXPECT_EQ(invoke("key:get"), json({{"key", had_key ? json("old-key") : json(nullptr)}}));
    EXPECT_EQ(app.read_file("settings.json"), before.settings);
  }
}

// A stored key that cannot be read must not lock the user out: "key:replace" stores another one over it.
TEST_F(AccountFlows, ReplaceKeyOverAnUnreadableStoredKey) {
  const auto config = app.file("config.json");
  struct Case {
    const char* name;
    std::function<void()> spoil;
    const char* code;  // of "key:get" before the replacement
  };
  // Each case spoils config.json in its own way. The symbolic link names itself, so opening it
  // runs in a loop and fails.
  const Case cases[] = {
      {"not JSON", [&] { app.write_file("config.json", "{not json"); }, "DATA_STORE_INVALID_JSON"},
      {"a blob that does not open", [&] { app.write_file("config.json", R"({"accountKeyProtected":"AAAA"})"); },
       "DATA_STORE_READ_FAILED"},
      {"a file that cannot be opened", [&] { std::filesystem::create_symlink("config.json", config); },
       "DATA_STORE_READ_FAILED"},
  };
  serve_account(account_json(kNodes));
  for (const auto& c : cases) {
    // remove takes away the link itself without following it, and create_symlink needs the name
    // free.
    std::filesystem::remove(config);
    c.spoil();
    // Must fail first: it proves that the stored key really is unreadable before it is replaced.
    const auto before = invoke("key:get");
    ASSERT_FALSE(before) << c.name;
    EXPECT_EQ(before.error().code, c.code) << c.name;
    const auto replaced = invoke("key:replace", {{"key", "new-key"}});
    ASSERT_TRUE(replaced) << c.name << ": " << replaced.error().fmt_debug();
    EXPECT_EQ(invoke("key:get"), json({{"key", "new-key"}})) << c.name;
  }

  // Should the cache write then fail, a file that could not be read is removed rather than put back, so the key
  // and the cache still never belong to different accounts.
  std::filesystem::remove(config);
  // The link has no text that could be kept for putting back, unlike the two other cases.
  std::filesystem::create_symlink("config.json", config);
  // The replacements above left a cached account, and create_directories fails where a file has
  // the name.
  std::filesystem::remove(app.file("account-cache.json"));
  std::filesystem::create_directories(app.file("account-cache.json") / "x");
  const auto result = invoke("key:replace", {{"key", "other-key"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "DATA_STORE_WRITE_FAILED");
  EXPECT_EQ(invoke("key:get"), json({{"key", nullptr}}));
}

TEST_F(AccountFlows, ReplaceSurvivesAFailedEmission) {
  serve_account(account_json(kNodes));
  // This is the last event in the order checked above; a listener that cannot be told must not
  // turn a finished replacement into an error.
  app.fail_emit = "node:onListUpdated";
  EXPECT_TRUE(invoke("key:replace", {{"key", "k"}}));
}

TEST_F(AccountFlows, RequestNewKey) {
  store_key("old-key");
  const auto before = files();
  accounts.reply_json("getakey", R"({"key":"  fresh-key \n"})");
  // The payload is ignored, and the key in the reply comes back trimmed.
  EXPECT_EQ(invoke("key:requestNew", "whatever"), json({{"key", "fresh-key"}}));
  EXPECT_EQ(accounts.requests().back().query, "act=getakey") << "sent without a key";
  EXPECT_EQ(files(), before);
  EXPECT_EQ(invoke("key:get"), json({{"key", "old-key"}}));

  accounts.reply_json("getakey", R"({"key":"   "})");
  const auto blank = invoke("key:requestNew");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), AppError::make("KEY_INVALID", "The account key is empty or invalid"));
}

}  // namespace
}  // namespace wexo
