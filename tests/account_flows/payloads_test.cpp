/*
 * Checks how an account record from the service becomes the payload shown to the interface, and
 * how that payload is served and published. Conversion drops nodes that do not parse, keeps the
 * rest in service order and marks each as pro only, available and selectable. The result can be
 * written as compact text in declared order or as a JSON value with sorted keys. The cached
 * channels and the list event build on the same payload, and an https check guards the links in
 * it.
 */
#include <gtest/gtest.h>

#include "account_flows/fixtures.hpp"
#include "commands/account/payloads.hpp"
#include "commands/account/web_links.hpp"
#include "commands/events.hpp"

namespace wexo {
namespace {
using namespace commands::account;
using testing::account_json;
using testing::account_record;
using testing::FakeApp;
using testing::node_json;

// Only the number 1 enables an account. Treating the field as a truth value would wrongly enable 2
// and -1.
TEST(AccountPayload, EnabledOnlyForOne) {
  for (const auto& [enable, enabled] : {std::pair{0, false}, {1, true}, {2, false}, {-1, false}}) {
    EXPECT_EQ(account_payload_from_me(account_record(account_json(json::array(), false, enable))).enabled, enabled)
        << enable;
  }
}

TEST(NodePayload, FieldsFromTheServiceRecord) {
  struct Case {
    const char* name;
    json node;
    // One service record, built from a default node with the fields of the case laid over it.
    json expected;  // members checked
  };
  // A node is pro only when pro_node is set or when its zone has an empty free list; a missing
  // zone does not restrict it. Missing texts become null instead of being left out, and a sponsor
  // link that is not https becomes null while the node itself stays.
  const Case cases[] = {
      {"negative id", node_json(-42, "a"), {{"id", "-42"}}},
      {"zero id", node_json(0, "a"), {{"id", "0"}}},
      {"name keeps its blanks", node_json(1, "  Tokyo 1 "), {{"name", "  Tokyo 1 "}}},
      {"empty free list is pro only", node_json(1, "a", {{"zone", {{"free", json::array()}, {"pro", {"x"}}}}}),
       {{"proOnly", true}}},
      {"free list is not pro only", node_json(1, "a", {{"zone", {{"free", {"x"}}}}}), {{"proOnly", false}}},
      {"pro_node", node_json(1, "a", {{"pro_node", true}}), {{"proOnly", true}}},
      {"no zone", node_json(1, "a"), {{"proOnly", false}, {"available", true}}},
      {"optional texts null",
       node_json(1, "a"),
       {{"country", nullptr}, {"city", nullptr}, {"sponsor", nullptr}, {"sponsorUrl", nullptr}}},
      {"https sponsor link passes",
       node_json(1, "a", {{"sponsor", "S"}, {"sponsor_link", "https://sponsor.example/x"}}),
       {{"sponsor", "S"}, {"sponsorUrl", "https://sponsor.example/x"}}},
      {"http sponsor link dropped", node_json(1, "a", {{"sponsor_link", "http://sponsor.example/"}}),
       {{"sponsorUrl", nullptr}}},
      {"script link dropped", node_json(1, "a", {{"sponsor_link", "javascript:alert(1)"}}), {{"sponsorUrl", nullptr}}},
      {"unavailable", node_json(1, "a", {{"available", false}}), {{"available", false}}},
  };
  for (const auto& c : cases) {
    const auto payload = account_payload_from_me(account_record(account_json(json::array({c.node}))));
    ASSERT_EQ(payload.nodes.size(), 1u) << c.name;
    const auto value = node_payload_to_value(payload.nodes[0]);
    // Walks only the expected members, so a case may name just the fields it is about.
    for (const auto& [k, v] : c.expected.items()) EXPECT_EQ(value.at(k), v) << c.name << ": " << k;
  }
}

// Of the four entries, the one with the text id "bad" is dropped. The others keep the order 3, 1,
// 2 without sorting, and the pro node stays in the list although the account is free.
TEST(AccountPayload, AllParseableNodesInServiceOrderForFreeAccounts) {
  const auto account = account_record(account_json(
      {node_json(3, "c"), json{{"node_id", "bad"}}, node_json(1, "a", {{"pro_node", true}}), node_json(2, "b")}));
  const auto payload = account_payload_from_me(account);
  ASSERT_EQ(payload.nodes.size(), 3u);
  EXPECT_EQ(payload.nodes[0].id, "3");
  EXPECT_EQ(payload.nodes[1].id, "1");
  EXPECT_TRUE(payload.nodes[1].proOnly);
  EXPECT_EQ(payload.nodes[2].id, "2");
}

// `selectable` is exactly "the configuration lists this node for this account"; `available` stays the
// service's word.
TEST(AccountPayload, SelectableMarksTheNodesTheConfigurationLists) {
  struct Case {
    const char* name;
    bool pro;
    json nodes;
    // Flags by position in the payload's node list, so this must have one entry for each node
    // given.
    std::vector<bool> selectable;
  };
  // Filters run before the name check, and that order decides several cases. With a socks5 "a"
  // first and a usable "a" second, the first is dropped and leaves the name free, giving false,
  // true. A pro "a" likewise yields to a free "a" on a free account, while on a pro account both
  // pass and the first one wins. Being unavailable does not make a node unselectable.
  const Case cases[] = {
      {"usable nodes", false, {node_json(1, "a"), node_json(2, "b", {{"available", false}})}, {true, true}},
      {"type the core cannot use", false, {node_json(1, "a", {{"node_type", "socks5"}}), node_json(2, "b")},
       {false, true}},
      {"ss without method, ss 2022", false,
       {node_json(1, "a", {{"node_type", "ss"}}), node_json(2, "b", {{"node_type", "ss"}, {"method", "2022-blake3"}}),
        node_json(3, "c", {{"node_type", "ss"}, {"method", "aes-128-gcm"}})},
       {false, false, true}},
      {"second of a trimmed name", false, {node_json(1, "a"), node_json(2, " a "), node_json(3, "b")},
       {true, false, true}},
      {"a left-out node frees its name", false,
       {node_json(1, "a", {{"node_type", "socks5"}}), node_json(2, "a")}, {false, true}},
      {"other tier, free account", false,
       {node_json(1, "a", {{"pro_node", true}}), node_json(2, "a"), node_json(3, "b", {{"zone", {{"free", json::array()}}}})},
       {false, true, false}},
      {"pro account: first of the name wins across tiers", true,
       {node_json(1, "a", {{"pro_node", true}}), node_json(2, "a")}, {true, false}},
  };
  for (const auto& c : cases) {
    const auto payload = account_payload_from_me(account_record(account_json(c.nodes, c.pro)));
    std::vector<bool> got;
    for (const auto& n : payload.nodes) got.push_back(n.selectable);
    EXPECT_EQ(got, c.selectable) << c.name;
  }
}

// The same payload through both writers. The compact form starts with uuid because it follows the
// declared order; the JSON value starts with deviceLimit because its object type sorts keys. Both
// write absent texts as null.
TEST(AccountPayload, CompactFormKeepsDeclaredOrderAndValueSortsKeys) {
  const auto payload =
      account_payload_from_me(account_record(account_json({node_json(7, "n", {{"country", "JP"}})}, true)));
  EXPECT_EQ(write_account_payload_compact(payload),
            R"({"uuid":"3f1c-uuid","enabled":true,"isPro":true,"traffic":{"used":10,"total":1000,"remaining":990},)"
            R"("speedLimit":0,"deviceLimit":3,"nodes":[{"id":"7","name":"n","nodeType":"vmess","country":"JP",)"
            R"("city":null,"sponsor":null,"sponsorUrl":null,"proOnly":false,"available":true,"selectable":true}]})");
  EXPECT_EQ(account_payload_to_value(payload).dump(),
            R"({"deviceLimit":3,"enabled":true,"isPro":true,"nodes":[{"available":true,"city":null,"country":"JP",)"
            R"("id":"7","name":"n","nodeType":"vmess","proOnly":false,"selectable":true,"sponsor":null,"sponsorUrl":null}],)"
            R"("speedLimit":0,"traffic":{"remaining":990,"total":1000,"used":10},"uuid":"3f1c-uuid"})");
}

TEST(AccountChannels, AnswerFromTheCache) {
  FakeApp app;
  // With no cache file yet, the account is null and the node list is an empty array; neither is an
  // error, so a first start can show an empty page.
  EXPECT_EQ(get_account_info(app, nullptr), json(nullptr));
  EXPECT_EQ(list_nodes(app, nullptr), json::array());

  testing::write_cache(app, account_json({node_json(5, "x")}));
  const auto info = get_account_info(app, json::object());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->at("uuid"), "3f1c-uuid");
  const auto nodes = list_nodes(app, "anything");
  ASSERT_TRUE(nodes);
  // Both channels answer from the same cached record and must not drift apart in how they present
  // nodes.
  EXPECT_EQ(*nodes, info->at("nodes"));

  // A cache that exists but cannot be parsed is reported, unlike a missing one, which counts as
  // empty.
  app.write_file("account-cache.json", "{");
  EXPECT_EQ(get_account_info(app, nullptr).error().code, "DATA_STORE_INVALID_JSON");
  EXPECT_EQ(list_nodes(app, nullptr).error().code, "DATA_STORE_INVALID_JSON");
}

TEST(NodeListEvent, CarriesTheRecordGiven) {
  FakeApp app;
  // The cache holds a different node on purpose: if the event reread the cache instead of using
  // its argument, it would carry "cached".
  testing::write_cache(app, account_json({node_json(1, "cached")}));
  commands::emit_node_list_updated(
      app, commands::account::account_payload_from_me(account_record(account_json({node_json(2, "fresh")}))));
  const auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "node:onListUpdated");
  // The event payload is already serialized text, so the check looks for the written member
  // instead of parsing it.
  EXPECT_NE(events[0].payload.find(R"("name":"fresh")"), std::string::npos);
}

TEST(HttpsLinks, OnlyAbsoluteHttpsWithAHost) {
  const std::pair<const char*, bool> cases[] = {
      {"https://pay.example/upgrade?k=1", true},
      {"HTTPS://pay.example", true},
      {"  https://pay.example/x  ", true},
      {"https://user@pay.example:8443/", true},
      {"https://[::1]:443/", true},
      {"http://pay.example/", false},
      {"https://", false},
      {"https:///path", false},
      {"https://:443/", false},
      {"https://pay.example/a b", false},
      {"https://pay.example/\x01", false},
      {"javascript:https://pay.example", false},
      {"file:///etc/passwd", false},
      {"//pay.example", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(is_https_url(url), ok) << url;
}

}  // namespace
}  // namespace wexo
