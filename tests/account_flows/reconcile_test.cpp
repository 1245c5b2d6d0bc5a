/*
 * Covers two decisions a refresh makes about a fetched account: whether it is usable at all and
 * which node stays selected. Reconciling keeps a stored selection that the configuration still
 * lists, otherwise takes the first listed node, or clears the selection when there is none. Only a
 * write of the settings raises the change signal and emits events. An enabled account must bring
 * at least one parseable node, while any other account may come without nodes.
 */
#include <gtest/gtest.h>

#include "account_flows/fixtures.hpp"
#include "commands/account/refresh.hpp"

namespace wexo {
namespace {
using namespace commands::account;
using testing::account_json;
using testing::account_record;
using testing::FakeApp;
using testing::node_json;

TEST(ReconcileSelectedNode, KeepsReplacesOrClears) {
  // On a free account node 1 is filtered out, so node 2 is the first choice; on a pro account node
  // 1 can stay selected.
  const json free_nodes = {node_json(1, "pro", {{"pro_node", true}}), node_json(2, "free"), node_json(3, "free2")};
  // 4 and 5 pass the tier filter but the configuration leaves them out: a type the core cannot use, a
  // second node named "free2" once trimmed.
  const json left_out_first = {node_json(4, "sock", {{"node_type", "socks5"}}), node_json(3, "free2"),
                               node_json(5, "free2 "), node_json(6, "last")};
  struct Case {
    const char* name;
    const char* settings;  // nullptr: no file
    json account;
    std::optional<std::string> stored;  // selectedNodeId afterwards
    // Whether the settings file is expected to change; the change signal and the events must
    // follow it exactly.
    bool rewritten;
  };
  // Ids are compared as text, so "03" does not match node 3 and falls back to "2". In the left-out
  // list, node 4 is dropped for its type and node 5 for repeating "free2", so the fallback is "3",
  // while a stored "6" is still listed and stays. The last case has nothing to select and nothing
  // stored, yet the settings are written and announced all the same.
  const Case cases[] = {
      {"still offered", R"({"selectedNodeId":"3"})", account_json(free_nodes), "3", false},
      {"pro node after going free", R"({"selectedNodeId":"1"})", account_json(free_nodes), "2", true},
      {"pro node while pro", R"({"selectedNodeId":"1"})", account_json(free_nodes, true), "1", false},
      {"leading zeros never match", R"({"selectedNodeId":"03"})", account_json(free_nodes), "2", true},
      {"no selection takes the first", nullptr, account_json(free_nodes), "2", true},
      {"first listed node, not the first selectable", nullptr, account_json(left_out_first), "3", true},
      {"a node left out is replaced", R"({"selectedNodeId":"4"})", account_json(left_out_first), "3", true},
      {"second of a trimmed name is replaced", R"({"selectedNodeId":"5"})", account_json(left_out_first), "3", true},
      {"a listed node stays", R"({"selectedNodeId":"6"})", account_json(left_out_first), "6", false},
      {"only left-out nodes clear", R"({"selectedNodeId":"4"})",
       account_json({node_json(4, "sock", {{"node_type", "socks5"}})}), std::nullopt, true},
      {"no selectable node clears", R"({"selectedNodeId":"2"})", account_json(json::array(), false, 0), std::nullopt,
       true},
      {"none stays none and is still written", R"({"proxyMode":"global"})", account_json(json::array(), false, 0),
       std::nullopt, true},
  };
  for (const auto& c : cases) {
    // A fresh host for each case, so neither files nor a pending signal leak into the next one.
    FakeApp app;
    if (c.settings) app.write_file("settings.json", c.settings);
    const auto before = app.read_file("settings.json");
    ASSERT_TRUE(reconcile_selected_node(app, account_record(c.account))) << c.name;
    const auto after = app.read_file("settings.json");
    EXPECT_EQ(after != before, c.rewritten) << c.name;
    // Taking the signal also clears it. The refresh loop waits on this signal, so raising it
    // without a write would end its wait for nothing.
    EXPECT_EQ(app.state().settingsChanged.take(), c.rewritten) << c.name;
    const auto events = app.events();
    if (!c.rewritten) {
      EXPECT_TRUE(events.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(events.size(), 2u) << c.name;
    // The selection is announced before the settings that contain it.
    EXPECT_EQ(events[0].event, "selection:onChange");
    EXPECT_EQ(events[1].event, "settings:onChange");
    const auto selection = json::parse(events[0].payload);
    EXPECT_EQ(selection["nodeId"], c.stored ? json(*c.stored) : json(nullptr)) << c.name;
    EXPECT_EQ(app.state().traySelectedNodeId.get(), c.stored) << c.name;
  }
}

TEST(ReconcileSelectedNode, UnreadableSettingsAreLeftAlone) {
  FakeApp app;
  // Valid JSON with a locale the settings do not accept. Writing a new selection here would mean
  // replacing the rest of the user's file with guesses, so the error is returned and the file
  // keeps its text.
  app.write_file("settings.json", R"({"locale":"xx"})");
  const auto result = reconcile_selected_node(app, account_record(account_json({node_json(1, "a")})));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "SETTINGS_INVALID");
  EXPECT_EQ(app.read_file("settings.json"), R"({"locale":"xx"})");
  EXPECT_TRUE(app.events().empty());
}

TEST(UsableAccount, EnabledNeedsOneParseableNode) {
  struct Case {
    const char* name;
    json account;
    bool ok;
  };
  // Usability asks for parseable nodes, not selectable ones: a free account that only has pro
  // nodes passes. An object with nothing but an id and a bare string both fail to parse, so that
  // list counts as empty. With enable 2 the account is not enabled, and an empty list is fine.
  const Case cases[] = {
      {"enabled with a node", account_json({node_json(1, "a")}), true},
      {"enabled, only pro nodes still counts", account_json({node_json(1, "a", {{"pro_node", true}})}), true},
      {"enabled, empty", account_json(json::array()), false},
      {"enabled, all malformed", account_json({json{{"node_id", 1}}, json("x")}), false},
      {"disabled, empty", account_json(json::array(), false, 0), true},
      {"enable 2, empty", account_json(json::array(), false, 2), true},
  };
  for (const auto& c : cases) {
    const auto result = require_usable_account(account_record(c.account));
    EXPECT_EQ(result.has_value(), c.ok) << c.name;
    if (!result) {
      EXPECT_EQ(result.error(), AppError::make("NODE_API_EMPTY_NODES", "The account service returned no usable node data"));
    }
  }
}

}  // namespace
}  // namespace wexo
