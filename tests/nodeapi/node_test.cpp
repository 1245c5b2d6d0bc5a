/*
 * Checks how node records are decoded from JSON, looked up by id and filtered by account tier.
 * Text first passes the strict parser, and the decoder then works on the parsed value. An account
 * response keeps its nodes as raw JSON; parse_nodes and selectable_nodes decode them later and
 * drop those that do not fit, leaving the record unchanged. The tests share two small text helpers
 * and no state.
 */
#include "nodeapi/node.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/selection/tier_filter.hpp"
#include "lib/json_strict.hpp"

namespace wexo {
namespace {

using ::testing::HasSubstr;

json parse(const std::string& text) {
  auto v = json_strict::parse(text);
  // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
  // function that returns one. After a failure the caller goes on with a null value.
  EXPECT_TRUE(v) << text;
  return v.value_or(json());
}

// A node object with the five required keys, plus `extra` members.
std::string node(const std::string& extra = "", const std::string& id = "7") {
  // Both id and extra are pasted in as raw JSON, so a caller can pass 1.0 or a quoted string as
  // the id to test its type.
  return R"({"node_id":)" + id + R"(,"node_name":"n","node_type":"vmess","connect_add":"h","node_port":443)" +
         (extra.empty() ? "" : "," + extra) + "}";
}

TEST(NodeDto, RequiredKeysOnly) {
  auto n = nodeapi::node_dto_from_value(parse(node()));
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(n->node_id, 7);
  EXPECT_EQ(n->node_port, 443);
  EXPECT_FALSE(n->connect_port || n->method || n->tls || n->encryption || n->network || n->sni_host || n->country ||
               n->city || n->sponsor || n->sponsor_link || n->zone);
  EXPECT_EQ(n->alter_id, 0);
  EXPECT_FALSE(n->pro_node);
  // Unlike pro_node, a missing available counts as true, so a record without the flag stays
  // usable.
  EXPECT_TRUE(n->available);
}

// Integers are strict: 443.0 is a wrong type although it is whole, and 9223372036854775808, one
// above the largest i64, is a wrong value. Ports end at 65535. A record may also be an array in
// field order: 19 elements are the full form, 18 pass because the last field has a default, while
// 17 and 20 are refused. A zone may likewise be an array, of at most two lists; the zone itself
// may be null, but its free list may not.
TEST(NodeDto, FieldRules) {
  struct Case {
    std::string text;
    const char* error;  // empty: decodes
  } cases[] = {
      {node("", "1.0"), "invalid type: floating point `1.0`, expected i64"},
      {node("", R"("7")"), "expected i64"},
      {node("", "9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64"},
      {node("", "-3"), ""},
      {R"({"node_id":1,"node_name":"n","node_type":"t","connect_add":"h","node_port":65535})", ""},
      {R"({"node_id":1,"node_name":"n","node_type":"t","connect_add":"h","node_port":65536})", "expected u16"},
      {R"({"node_id":1,"node_name":"n","node_type":"t","connect_add":"h","node_port":-1})", "invalid value"},
      {R"({"node_id":1,"node_name":"n","node_type":"t","connect_add":"h","node_port":443.0})", "invalid type"},
      {R"({"node_id":1,"node_name":"n","node_type":"t","connect_add":"h"})", "missing field `node_port`"},
      {R"({"node_id":1,"node_name":5,"node_type":"t","connect_add":"h","node_port":1})", "expected a string"},
      {node(R"("connect_port":443)"), "invalid type: integer `443`"},
      {node(R"("connect_port":null)"), ""},
      {node(R"("alter_id":1.5)"), "expected i64"},
      {node(R"("zone":{"free":null})"), "invalid type: null, expected a sequence"},
      {node(R"("zone":[[],[],[]])"), "invalid length 3, expected fewer elements in array"},
      {node(R"("zone":"x")"), "expected struct NodeZone"},
      {node(R"("zone":[["f"]])"), ""},
      {node(R"("zone":{"free":[1]})"), "expected a string"},
      {node(R"("unknown":[1,2])"), ""},
      {R"([1,"n","t","h",1,null,null,null,null,null,null,0,null,null,null,null,false,null])", ""},
      {R"([1,"n","t","h",1,null,null,null,null,null,null,0,null,null,null,null,false,null,0])", ""},
      {R"([1,"n","t","h",1,null,null,null,null,null,null,0,null,null,null,null,false])",
       "invalid length 17, expected struct NodeDto with 19 elements"},
      {R"([1,"n","t","h",1,null,null,null,null,null,null,0,null,null,null,null,false,null,0,0])",
       "invalid length 20, expected fewer elements in array"},
      {R"("node")", "invalid type: string, expected struct NodeDto"},
      {"3", "expected struct NodeDto"},
      {"true", "expected struct NodeDto"},
      {"null", "invalid type: null, expected struct NodeDto"},
  };
  for (const auto& c : cases) {
    auto n = nodeapi::node_dto_from_value(parse(c.text));
    if (*c.error == '\0') {
      EXPECT_TRUE(n) << c.text << ": " << n.error();
    } else {
      ASSERT_FALSE(n) << c.text;
      EXPECT_THAT(n.error(), HasSubstr(c.error)) << c.text;
      // The decoder sees a parsed value and not text, so its messages carry no line position.
      EXPECT_THAT(n.error(), ::testing::Not(HasSubstr("line"))) << c.text;
    }
  }
}

// These two flags take more than booleans. Text counts as true after trimming and in any case for
// "TRUE", but "yes" and, for available, "1" are false; the number 1 is true. An explicit null
// makes available false, although leaving it out makes it true.
TEST(NodeDto, LenientFlagsAndArrayDefaults) {
  struct Case {
    std::string extra;
    bool pro_node, available;
  } cases[] = {
      {R"("pro_node":"yes")", false, true},  {R"("pro_node":" TRUE ")", true, true},
      {R"("pro_node":1)", true, true},       {R"("available":0)", false, false},
      {R"("available":null)", false, false}, {R"("available":"1")", false, true},
  };
  for (const auto& c : cases) {
    auto n = nodeapi::node_dto_from_value(parse(node(c.extra)));
    ASSERT_TRUE(n) << c.extra;
    EXPECT_EQ(n->pro_node, c.pro_node) << c.extra;
    EXPECT_EQ(n->available, c.available) << c.extra;
  }
  // This array has 18 elements and stops after the zone, so available takes its default of true.
  auto arr = nodeapi::node_dto_from_value(
      parse(R"([5,"n","t","h",8,"1-2","m","tls","e","ws","sni",3,"US","NYC","sp","https://s",true,{"free":["a"]}])"));
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_TRUE(arr->available);
  EXPECT_EQ(arr->sponsor_link, "https://s");
  EXPECT_EQ(arr->zone, (nodeapi::NodeZone{{"a"}, {}}));
}

// The index is the field's place in the array form, and names are case-sensitive. Since 0 is a
// real hit, a miss shows as an empty optional.
TEST(NodeDto, FieldIndex) {
  EXPECT_EQ(nodeapi::node_dto_field_index("node_id"), 0u);
  EXPECT_EQ(nodeapi::node_dto_field_index("zone"), 17u);
  EXPECT_EQ(nodeapi::node_dto_field_index("available"), 18u);
  EXPECT_FALSE(nodeapi::node_dto_field_index("Node_id"));
}

TEST(NodeId, TextAndLookup) {
  EXPECT_EQ(nodeapi::node_id_text(-3), "-3");
  EXPECT_EQ(nodeapi::node_id_text(0), "0");
  // The magnitude of INT64_MIN does not fit in an int64, so text made by negating the number first
  // would overflow.
  EXPECT_EQ(nodeapi::node_id_text(INT64_MIN), "-9223372036854775808");
  std::vector<nodeapi::NodeDto> nodes(3);
  nodes[0].node_id = 7;
  nodes[0].node_name = "first";
  nodes[1].node_id = 7;
  nodes[1].node_name = "second";
  nodes[2].node_id = 0;
  ASSERT_NE(nodeapi::find_node(nodes, "7"), nullptr);
  EXPECT_EQ(nodeapi::find_node(nodes, "7")->node_name, "first");
  // The result points into the caller's vector, so it holds only as long as the vector is not
  // changed or destroyed.
  EXPECT_EQ(nodeapi::find_node(nodes, "0"), &nodes[2]);
  // The lookup matches the exact text that node_id_text gives, so a zero, sign or blank that a
  // number parser might accept is a miss.
  for (const char* miss : {"00", "07", "+7", " 7", "-0", "7 ", ""}) EXPECT_EQ(nodeapi::find_node(nodes, miss), nullptr) << miss;
}

TEST(ParsedNodes, MalformedNodesAreSkippedEachTime) {
  auto me = nodeapi::parse_me_response(
      R"({"uuid":"u","traffic":{},"nodes":[")" + std::string("x") + R"(",)" + node("", "1") + R"(,null,)" +
      node("", "2") + "]}");
  ASSERT_TRUE(me) << me.error();
  const auto before = me->nodes;
  // Decoding twice shows that the first pass does not use up the raw records: the string and the
  // null are skipped both times and the order stays 1, 2.
  for (int round = 0; round < 2; ++round) {
    auto nodes = nodeapi::parse_nodes(me->nodes);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].node_id, 1);
    EXPECT_EQ(nodes[1].node_id, 2);
  }
  EXPECT_EQ(me->nodes, before);  // the record is left as it was
}

// A pro account gets each decoded node, even number 7, which is marked unavailable. A free account
// gets 1 and 5, which have no zone, and 4, whose free list is filled. It does not get 2, a pro
// node despite its free list, nor 3 and 6, whose zone is there but has no free entry.
TEST(TierFilter, Table) {
  const auto with = [](const std::string& extra, const std::string& id) { return node(extra, id); };
  const std::string nodes = "[" + with("", "1") + "," + with(R"("pro_node":true,"zone":{"free":["f"]})", "2") + "," +
                            with(R"("zone":{})", "3") + "," + with(R"("zone":{"free":["f"]})", "4") + "," +
                            with(R"("zone":null)", "5") + "," + with(R"("zone":[[],["p"]])", "6") + "," +
                            with(R"("pro_node":"1","available":false)", "7") + "]";
  struct Case {
    bool pro;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {true, {1, 2, 3, 4, 5, 6, 7}},
      {false, {1, 4, 5}},
  };
  for (const auto& c : cases) {
    auto me = nodeapi::parse_me_response(R"({"uuid":"u","traffic":{},"pro":)" + std::string(c.pro ? "true" : "false") +
                                         R"(,"nodes":)" + nodes + "}");
    ASSERT_TRUE(me) << me.error();
    std::vector<std::int64_t> ids;
    for (const auto& n : commands::selection::selectable_nodes(*me)) ids.push_back(n.node_id);
    EXPECT_EQ(ids, c.ids) << c.pro;
  }
}

TEST(TierFilter, NoDecodableNodeGivesAnEmptyList) {
  auto me = nodeapi::parse_me_response(R"({"uuid":"u","traffic":{},"nodes":[1,"x",{}]})");
  ASSERT_TRUE(me);
  // The response itself decodes with all three entries; they are dropped later, when the filter
  // decodes them.
  EXPECT_EQ(me->nodes.size(), 3u);
  EXPECT_TRUE(commands::selection::selectable_nodes(*me).empty());
}

}  // namespace
}  // namespace wexo
