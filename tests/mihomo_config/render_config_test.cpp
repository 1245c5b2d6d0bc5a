/*
 * Tests how nodes and a ConfigInput become a mihomo document. build_document gives the tree, which
 * suits checks of single sections, and render_config gives the YAML text, which parse_yaml reads
 * back so that quoting and key order are tested as well. The fixture sets the controller port,
 * which lives outside the fixture and is shared by the tests, as is the switch that makes the
 * random source fail; both have to be set back after use.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control_api/endpoint.hpp"
#include "mihomo_config/render_config.hpp"
#include "mihomo_config/urls.hpp"
#include "yaml_tree.hpp"

namespace wexo::mihomo_config {
namespace {

using nodeapi::NodeDto;
using state::ProxyMode;
using wexo::testing::parse_yaml;

// A hysteria2 node with all that rendering needs; tests vary the name or the server to make it
// special or unusable.
NodeDto hy(std::string name, std::string server = "h.example") {
  return NodeDto{.node_name = std::move(name), .node_type = "hysteria2", .connect_add = std::move(server),
                 .node_port = 443};
}

std::string secret() { return *control_api::control_api_secret(); }

class RenderConfig : public ::testing::Test {
 protected:
  void SetUp() override { control_api::testing::set_controller_port(19090); }
  void TearDown() override { control_api::testing::set_controller_port(0); }
};

// The keys stand in ascending order on purpose: ordered_json compares objects entry by entry, so
// the same keys in another order would be unequal.
ordered_json proxy_entry(const std::string& name) {
  return ordered_json{{"name", name}, {"password", "uuid-1"}, {"port", 443},
                      {"server", "h.example"}, {"type", "hysteria2"}, {"udp", true}};
}

TEST_F(RenderConfig, WholeDocumentReadsBackAsTheIntendedTree) {
  // " B " is trimmed to "B", a name already taken, so four nodes give three proxies: A, B, C.
  const std::vector<NodeDto> nodes{hy("A"), hy("B"), hy(" B "), hy("C")};
  const ConfigInput input{.uuid = "uuid-1", .selectedName = "B", .mode = ProxyMode::split};
  auto text = render_config(nodes, input);
  ASSERT_TRUE(text) << text.error().fmt_debug();

  const ordered_json servers = {"1.1.1.1", "8.8.8.8", "8.8.4.4"};
  // Braces become an object when each element is a pair led by a string, and an array otherwise.
  // Comparing ordered_json also checks the order of the sections, not just their content.
  const ordered_json want = {
      {"mode", "rule"},
      {"profile", {{"store-selected", false}, {"store-fake-ip", true}}},
      {"log-level", "silent"},
      {"external-controller", "127.0.0.1:19090"},
      {"secret", secret()},
      {"mixed-port", 7890},
      {"dns",
       {{"enable", true},
        {"ipv6", false},
        {"enhanced-mode", "redir-host"},
        {"nameserver", servers},
        {"fallback", {"223.5.5.5", "223.6.6.6", "119.29.29.29", "77.88.8.8", "77.88.8.1"}},
        {"fallback-lazy-query", true},
        {"fallback-filter", {{"geoip", false}, {"ipcidr", {"0.0.0.0/32", "127.0.0.1/32", "240.0.0.0/4"}}}},
        {"proxy-server-nameserver", servers}}},
      {"tun",
       {{"enable", true}, {"stack", "system"}, {"auto-route", true}, {"auto-detect-interface", true},
        {"dns-hijack", ordered_json::array({"any:53"})}}},
      {"sniffer",
       {{"enable", true},
        {"sniff",
         {{"TLS", {{"ports", ordered_json::array({443})}}}, {"HTTP", {{"ports", ordered_json::array({80})}}}}}}},
      {"proxies", {proxy_entry("A"), proxy_entry("B"), proxy_entry("C")}},
      {"proxy-groups",
       {{{"name", "AUTO"},
         {"type", "url-test"},
         {"url", std::string(kConnectivityCheckUrl)},
         {"interval", 300},
         {"tolerance", 300},
         {"proxies", {"A", "B", "C"}}},
        {{"name", "PROXY"}, {"type", "select"}, {"proxies", {"B", "A", "C", "AUTO"}}},
        {{"name", "FINAL"}, {"type", "select"}, {"proxies", {"DIRECT", "PROXY"}}}}},
      {"rule-providers",
       {{"gfw",
         {{"type", "http"},
          {"behavior", "domain"},
          {"url", std::string(kGfwRuleListUrl)},
          {"path", "./ruleset/gfw.yaml"},
          {"interval", 86400}}}}},
      {"rules", {"GEOIP,LAN,DIRECT,no-resolve", "RULE-SET,gfw,PROXY", "MATCH,FINAL"}},
  };
  const auto got = parse_yaml(*text);
  EXPECT_EQ(got, want) << "got:\n" << got.dump(2) << "\nwant:\n" << want.dump(2);
  EXPECT_EQ(secret().size(), 43u);
}

TEST_F(RenderConfig, GroupsFollowModeAndSelection) {
  struct Case {
    ProxyMode mode;
    std::optional<std::string_view> selected;
    std::vector<std::string> proxy;
    std::vector<std::string> final_group;
  };
  // Smart mode lists AUTO first and then the selection; split and global list the selection first
  // and AUTO last. The other nodes keep their order, so global with "C" gives C, A, B, AUTO.
  // Global alone puts PROXY before DIRECT in FINAL, the group that takes traffic no other rule
  // matched. A select group starts on its first entry, so these orders decide the route. "Z"
  // matches no node, and neither does " B", since the selection is compared untrimmed; both act
  // like no selection.
  const Case cases[] = {
      {ProxyMode::smart, "B", {"AUTO", "B", "A", "C"}, {"DIRECT", "PROXY"}},
      {ProxyMode::split, "B", {"B", "A", "C", "AUTO"}, {"DIRECT", "PROXY"}},
      {ProxyMode::global, "C", {"C", "A", "B", "AUTO"}, {"PROXY", "DIRECT"}},
      {ProxyMode::split, "Z", {"A", "B", "C", "AUTO"}, {"DIRECT", "PROXY"}},
      {ProxyMode::smart, "Z", {"AUTO", "A", "B", "C"}, {"DIRECT", "PROXY"}},
      {ProxyMode::smart, " B", {"AUTO", "A", "B", "C"}, {"DIRECT", "PROXY"}},
      {ProxyMode::global, std::nullopt, {"A", "B", "C", "AUTO"}, {"PROXY", "DIRECT"}},
  };
  const std::vector<NodeDto> nodes{hy("A"), hy("B"), hy("C")};
  for (const auto& c : cases) {
    auto doc = build_document(nodes, ConfigInput{.uuid = "u", .selectedName = c.selected, .mode = c.mode});
    ASSERT_TRUE(doc);
    const auto& groups = (*doc)["proxy-groups"];
    // AUTO lists the nodes in their given order, whatever the mode and selection.
    EXPECT_EQ(groups[0]["proxies"], ordered_json({"A", "B", "C"}));
    EXPECT_EQ(groups[1]["proxies"], ordered_json(c.proxy)) << c.selected.value_or("<none>");
    EXPECT_EQ(groups[2]["proxies"], ordered_json(c.final_group));
  }
}

// Nodes named like a group or an outbound of the core would make PROXY list itself, AUTO list AUTO and
// PROXY, and a chosen "DIRECT" route past the tunnel: they are left out, chosen or not.
TEST_F(RenderConfig, NodesNamedLikeAGroupOrAnOutboundAreLeftOut) {
  struct Case {
    const char* selected;
    std::vector<std::string> proxy;
  };
  // A reserved name as the selection has no effect, so PROXY falls back to A, B, AUTO; "B" still
  // moves to the front.
  const Case cases[] = {
      {"DIRECT", {"A", "B", "AUTO"}},
      {"PROXY", {"A", "B", "AUTO"}},
      {"B", {"B", "A", "AUTO"}},
  };
  // " PROXY" shows that names are trimmed before they are compared with the reserved ones. Of the
  // six nodes only A and B stay.
  const std::vector<NodeDto> nodes{hy("DIRECT"), hy("AUTO"), hy("A"), hy(" PROXY"), hy("REJECT"), hy("B")};
  for (const auto& c : cases) {
    auto doc = build_document(nodes, ConfigInput{.uuid = "uuid-1", .selectedName = c.selected});
    ASSERT_TRUE(doc) << c.selected;
    EXPECT_EQ((*doc)["proxies"], ordered_json({proxy_entry("A"), proxy_entry("B")})) << c.selected;
    const auto& groups = (*doc)["proxy-groups"];
    EXPECT_EQ(groups[0]["proxies"], ordered_json({"A", "B"})) << c.selected;
    EXPECT_EQ(groups[1]["proxies"], ordered_json(c.proxy)) << c.selected;
    EXPECT_EQ(groups[2]["proxies"], ordered_json({"DIRECT", "PROXY"})) << c.selected;
  }
  // With nothing but reserved names no proxy is left, which gives the same error as a list of
  // unusable nodes.
  const std::vector<NodeDto> only_reserved{hy("DIRECT"), hy("GLOBAL")};
  auto none = build_document(only_reserved, ConfigInput{.uuid = "uuid-1"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, "NO_RENDERABLE_NODES");
}

TEST_F(RenderConfig, WithoutDnsAndTunTheSectionsAreLeftOut) {
  const std::vector<NodeDto> nodes{hy("A")};
  auto doc = build_document(nodes, ConfigInput{.uuid = "u", .mixedPort = 7000, .dnsAndTun = false});
  ASSERT_TRUE(doc);
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc->items()) keys.push_back(k);
  // dns and tun are absent altogether, not present and disabled, and the remaining sections keep
  // their order. The sniffer stays, as it does not hang on this option.
  EXPECT_EQ(keys, (std::vector<std::string>{"mode", "profile", "log-level", "external-controller", "secret",
                                            "mixed-port", "sniffer", "proxies", "proxy-groups", "rule-providers",
                                            "rules"}));
  EXPECT_EQ((*doc)["mixed-port"], 7000);
}

TEST_F(RenderConfig, ServiceTextsReadBackExactly) {
  // Unquoted, many of these would be read as a boolean, null, number, date or merge key, or would
  // break the syntax. None is reserved, repeated or padded with blanks, so no node is dropped and
  // entry i of the output belongs to names[i].
  const std::vector<std::string> names{
      "yes", "no", "null", "~", "123", "0x1F", "1e3", ".inf", "true", "False", "a: b #c", "- item", "[x]",
      "{y}", "*alias", "&anchor", "!tag", "%directive", "@at", "`tick`", "'single'", "\"double\"", "#hash",
      "a\\b", "tab\there", "line\nbreak", "节点 香港", "emoji 🚀", "? key", "| block", "> fold", "2001-01-01",
      "<<", "=", "0o17", "+1"};
  std::vector<NodeDto> nodes;
  for (const auto& n : names) {
    // The server "null", the sni "yes" and the uuid "123" check that fields other than the name
    // also stay strings.
    auto node = hy(n, "null");
    node.sni_host = "yes";
    nodes.push_back(node);
  }
  auto text = render_config(nodes, ConfigInput{.uuid = "123", .selectedName = "a: b #c", .mode = ProxyMode::smart});
  ASSERT_TRUE(text) << text.error().fmt_debug();
  EXPECT_FALSE(wexo::testing::first_non_raw_char(*text));
  const auto tree = parse_yaml(*text);
  // Has to stop the test on a mismatch, because the loop below indexes the entries by the number
  // of names.
  ASSERT_EQ(tree["proxies"].size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& entry = tree["proxies"][i];
    EXPECT_EQ(entry["name"], names[i]);
    EXPECT_EQ(entry["server"], "null");
    EXPECT_EQ(entry["password"], "123");
    EXPECT_EQ(entry["sni"], "yes");
    EXPECT_EQ(tree["proxy-groups"][0]["proxies"][i], names[i]);
  }
  // In smart mode index 0 is AUTO, so the selection is at index 1. The selected text has to match
  // the name in spite of its colon and hash sign.
  EXPECT_EQ(tree["proxy-groups"][1]["proxies"][1], "a: b #c");
}

TEST_F(RenderConfig, EntryKeysAreWrittenInAscendingOrder) {
  // A tuic entry has more keys than a hysteria2 one, among them both uuid and password. They are
  // read back from the text, so this is the order in the written file.
  auto node = NodeDto{.node_name = "T", .node_type = "tuic", .connect_add = "s", .node_port = 1, .sni_host = "x"};
  const std::vector<NodeDto> nodes{node};
  auto text = render_config(nodes, ConfigInput{.uuid = "u"});
  ASSERT_TRUE(text);
  const auto tree = parse_yaml(*text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : tree["proxies"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"alpn", "congestion-controller", "name", "password", "port", "server",
                                            "sni", "type", "udp-relay-mode", "uuid"}));
}

TEST_F(RenderConfig, Failures) {
  const std::vector<NodeDto> good{hy("A")};
  // The nodes have, in turn, a blank name, a blank server, the type socks5 and port 0; not one of
  // them may yield a proxy.
  const std::vector<NodeDto> unusable{hy(" "), hy("B", "  "),
                                      NodeDto{.node_name = "C", .node_type = "socks5", .connect_add = "s", .node_port = 1},
                                      NodeDto{.node_name = "D", .node_type = "ss", .connect_add = "s", .node_port = 0}};
  struct Case {
    // A span does not own its nodes, so good and unusable have to outlive the cases.
    std::span<const NodeDto> nodes;
    std::string_view uuid;
    const char* code;
  };
  // The second case has both a blank uuid and unusable nodes, and the account error wins: the uuid
  // is checked first. An empty node list gives the same error as a list with nothing usable.
  const Case cases[] = {
      {good, " \t ", "MIHOMO_CONFIG_ACCOUNT_MISSING"},
      {unusable, "  ", "MIHOMO_CONFIG_ACCOUNT_MISSING"},
      {unusable, "u", "NO_RENDERABLE_NODES"},
      {{}, "u", "NO_RENDERABLE_NODES"},
  };
  for (const auto& c : cases) {
    auto text = render_config(c.nodes, ConfigInput{.uuid = c.uuid});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().code, c.code);
    EXPECT_FALSE(text.error().details);
  }
}

TEST_F(RenderConfig, NoSecretNoDocument) {
  control_api::testing::fail_random_source(true);
  const std::vector<NodeDto> nodes{hy("A")};
  auto text = render_config(nodes, ConfigInput{.uuid = "u"});
  // Set back before the first ASSERT, which would leave the test on failure and keep the random
  // source failing for the tests after it.
  control_api::testing::fail_random_source(false);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().code, "MIHOMO_CONTROL_SECRET_UNAVAILABLE");
}

}  // namespace
}  // namespace wexo::mihomo_config
