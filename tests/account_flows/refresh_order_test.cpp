// The account service is asked without accountLock, so answers come back in any order: each is judged by
// when it was asked for, not by when it arrives. Every answer here waits at a hold until the test lets it
// through.
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "account_flows/flow_fixture.hpp"
#include "commands/account/refresh.hpp"

namespace wexo::testing {
namespace {

using Reply = FakeAccountService::Reply;

class RefreshOrder : public AccountFlows {
 protected:
  void SetUp() override {
    AccountFlows::SetUp();
    accounts.reply_json("activate", "{}");
  }

  // A flow whose request to the account service waits at a hold of its own.
  struct InFlight {
    std::string name;
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();
    Result<json> result;
    std::jthread thread;
  };

  // Runs `flow` on a thread of its own with `answer` as the account service's reply, and returns once its
  // account request waits at the hold: a flow started after it asks later.
  std::unique_ptr<InFlight> ask(const std::string& flow, const json& answer) {
    auto f = std::make_unique<InFlight>();
    f->name = flow;
    accounts.reply("info", Reply{.status = 200, .body = answer.dump(), .hold = f->hold});
    f->thread = std::jthread([this, f = f.get()] { f->result = run(f->name); });
    EXPECT_TRUE(f->hold->wait_arrived()) << flow << " never asked";
    return f;
  }

  // Lets the flow's answer through and waits for the flow to end.
  static Result<json> answer(InFlight& f) {
    f.hold->open();
    f.thread.join();
    return std::move(f.result);
  }

  // The account a flow ends with (null for the scheduled step, which returns none).
  Result<json> run(const std::string& flow) {
    if (flow == "scheduled refresh") {
      TRY(commands::account::scheduled_refresh_step(app));
      return json(nullptr);
    }
    return invoke(flow, flow == "key:replace" ? json{{"key", "key-2"}} : json(nullptr));
  }

  json cached() const { return json::parse(*app.read_file("account-cache.json")); }
};

// The user enables the account while a refresh asked earlier still waits for the disabled answer.
TEST_F(RefreshOrder, TheLaterAskedAnswerIsKeptWhicheverArrivesFirst) {
  const json disabled = account_json({node_json(7, "Tokyo")}, false, 0);
  const json enabled = account_json({node_json(7, "Tokyo")}, false, 1);
  struct Case {
    const char* earlier;
    const char* later;
    bool earlier_answers_first;
  };
  const Case cases[] = {
      {"scheduled refresh", "account:activate", true},
      {"scheduled refresh", "node:refresh", true},
      {"node:refresh", "scheduled refresh", true},
      {"scheduled refresh", "account:activate", false},
      {"node:refresh", "account:activate", false},
  };
  store_key("key-1");
  for (const auto& c : cases) {
    const std::string name = std::string(c.earlier) + " then " + c.later +
                             (c.earlier_answers_first ? ", earlier answer first" : ", later answer first");
    write_cache(app, disabled);
    app.clear_records();

    auto earlier = ask(c.earlier, disabled);
    auto later = ask(c.later, enabled);
    auto& first = c.earlier_answers_first ? *earlier : *later;
    auto& second = c.earlier_answers_first ? *later : *earlier;
    auto first_result = answer(first);
    auto second_result = answer(second);
    ASSERT_TRUE(first_result) << name << ": " << first_result.error().fmt_debug();
    ASSERT_TRUE(second_result) << name << ": " << second_result.error().fmt_debug();

    EXPECT_EQ(cached()["enable"], 1) << name << ": a start would fail with ACCOUNT_DISABLED";
    const auto& later_result = c.earlier_answers_first ? second_result : first_result;
    const auto& earlier_result = c.earlier_answers_first ? first_result : second_result;
    if (!later_result->is_null()) {
      EXPECT_EQ(later_result->at("enabled"), true) << name;
    }
    // A dropped answer's caller gets the newer account stored; one stored first is the newest then.
    if (!earlier_result->is_null()) {
      EXPECT_EQ(earlier_result->at("enabled"), !c.earlier_answers_first) << name;
    }
    EXPECT_EQ(app.payloads("node:onListUpdated").size(), c.earlier_answers_first ? 2u : 1u) << name;
    EXPECT_EQ(app.payloads("node:onListUpdated").back()["enabled"], true) << name;
  }
}

// An answer for a key that was replaced after the refresh read it belongs to the old key, whenever it was
// asked for.
TEST_F(RefreshOrder, AnAnswerForAReplacedKeyIsDropped) {
  const json old_account = account_json({node_json(1, "Old")});
  const json new_account = account_json({node_json(2, "New")});
  struct Case {
    const char* name;
    bool replacement_asks_first;
    bool replacement_answers_first;
  };
  const Case cases[] = {
      {"replacement asked first, answered first", true, true},
      {"refresh asked first, replacement answered first", false, true},
      {"replacement asked first, refresh answered first", true, false},
  };
  for (const auto& c : cases) {
    store_key("key-1");
    app.clear_records();
    std::unique_ptr<InFlight> replacement, refresh;
    if (c.replacement_asks_first) replacement = ask("key:replace", new_account);
    refresh = ask("node:refresh", old_account);
    if (!c.replacement_asks_first) replacement = ask("key:replace", new_account);
    auto& first = c.replacement_answers_first ? *replacement : *refresh;
    auto& second = c.replacement_answers_first ? *refresh : *replacement;
    auto first_result = answer(first);
    auto second_result = answer(second);
    ASSERT_TRUE(first_result) << c.name << ": " << first_result.error().fmt_debug();
    ASSERT_TRUE(second_result) << c.name << ": " << second_result.error().fmt_debug();

    EXPECT_EQ(*commands::account::load_account_key(app), "key-2") << c.name;
    EXPECT_EQ(cached()["nodes"][0]["node_name"], "New") << c.name;
    EXPECT_NE(work_file("config.yaml")->find("New"), std::string::npos) << c.name;
    const auto& refreshed = c.replacement_answers_first ? second_result : first_result;
    EXPECT_EQ(refreshed->at("nodes")[0]["name"], c.replacement_answers_first ? "New" : "Old") << c.name;
  }
}

// An action reads the key before its request and asks for the account after it: a key replaced in between
// makes the account asked for last one of the old key.
TEST_F(RefreshOrder, AnActionWhoseKeyIsReplacedMeanwhileKeepsTheNewAccount) {
  store_key("key-1");
  auto action = std::make_shared<Hold>();
  accounts.reply("activate", Reply{.status = 200, .body = "{}", .hold = action});
  Result<json> activated;
  std::jthread activating([&] { activated = invoke("account:activate"); });
  ASSERT_TRUE(action->wait_arrived());

  serve_account(account_json({node_json(2, "New")}));
  ASSERT_TRUE(invoke("key:replace", json{{"key", "key-2"}}));
  serve_account(account_json({node_json(1, "Old")}));
  action->open();
  activating.join();

  ASSERT_TRUE(activated) << activated.error().fmt_debug();
  EXPECT_EQ(accounts.requests().back().query, "act=info&key=key-1");
  EXPECT_EQ(activated->at("nodes")[0]["name"], "New");
  EXPECT_EQ(cached()["nodes"][0]["node_name"], "New");
}

}  // namespace
}  // namespace wexo::testing
