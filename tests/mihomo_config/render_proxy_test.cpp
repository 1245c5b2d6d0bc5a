/*
 * Pins how one account node becomes a proxy entry: which keys each protocol writes, which nodes
 * are left out, which port is taken and how names stay unique. The table tests start from a valid
 * baseline node, change a few fields and compare the result with a whole JSON object, so an
 * unexpected key fails as surely as a missing one. The set of used names is the state that passes
 * between renders: a successful render adds the trimmed name, a skipped node leaves the set alone,
 * and a later node whose name is taken is refused.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "mihomo_config/render_proxy.hpp"

namespace wexo::mihomo_config {
namespace {

using nodeapi::NodeDto;

// The padding around the name and address is deliberate: head() expects "N1" and "host.example",
// so the cases that combine the two also check trimming. No method or connect_port is set, so a
// bare base("ss") is a skipped node and the port comes from node_port.
NodeDto base(std::string type) {
  return NodeDto{.node_id = 1, .node_name = " N1 ", .node_type = std::move(type), .connect_add = " host.example ",
                 .node_port = 443};
}

// Builds a fresh node for each call, so one case cannot affect another. The tweak must take its
// node by reference; one taking it by value would compile and change nothing.
template <class F>
NodeDto with(std::string type, F&& tweak) {
  auto n = base(std::move(type));
  tweak(n);
  return n;
}

// Holds the four keys that a rendered entry shares across protocols, already trimmed. The type is
// given in its written form, so the " VLESS " case compares against head("vless").
json head(std::string type) {
  return json{{"name", "N1"}, {"type", std::move(type)}, {"server", "host.example"}, {"port", 443}};
}

// The first argument is a copy, so the update does not touch the caller's object. A key present in
// both takes the value from b, and nested objects are replaced whole, not merged.
json merged(json a, const json& b) {
  a.update(b);
  return a;
}

// Each list opens with a blank entry to show that the first non-blank one is used after trimming:
// "sn.example" and "ab12" appear in the reality entries and "other" does not. A node's own
// sni_host goes before this list, as the "own" case shows.
const std::vector<std::string> kServerNames{"  ", " sn.example ", "other"};
const std::vector<std::string> kShortIds{"", " ab12 "};

// Carries reality data even for protocols that do not use it, so those cases also prove that no
// server name or short id leaks into their entries.
ConfigInput account() {
  return ConfigInput{.uuid = "uuid-1", .reality = RealityInput{kServerNames, kShortIds}};
}

struct Case {
  const char* what;
  NodeDto node;
  ConfigInput input;
  // A bare {} in the table leaves this optional empty; it does not stand for an empty JSON object.
  std::optional<json> entry;  // nullopt: skipped
};

TEST(RenderProxy, EntriesByProtocol) {
  // Several rows pin a difference between raw and trimmed text. For vless reality, network "tcp"
  // gives both network and flow, while " tcp" gives only network, so flow depends on the untrimmed
  // value. Likewise "REALITY" is matched without regard to case, but " reality" counts as plain
  // TLS. Without TLS, vmess and vless drop sni_host, whereas trojan still writes it as sni.
  const Case cases[] = {
      {"ss", with("ss", [](auto& n) { n.method = " aes-256-gcm "; }), account(),
       merged(head("ss"), {{"cipher", "aes-256-gcm"}, {"password", "uuid-1"}, {"udp", true}})},
      {"ss 2022 cipher", with("ss", [](auto& n) { n.method = " 2022-blake3-aes-128-gcm"; }), account(), {}},
      {"ss without method", base("ss"), account(), {}},
      {"ss blank method", with("ss", [](auto& n) { n.method = "  "; }), account(), {}},
      {"tuic defaults", base("tuic"), account(),
       merged(head("tuic"), {{"alpn", {"h3"}}, {"congestion-controller", "bbr"}, {"password", "uuid-1"},
                             {"udp-relay-mode", "native"}, {"uuid", "uuid-1"}})},
      {"tuic encryption and sni", with("tuic", [](auto& n) { n.encryption = " cubic "; n.sni_host = " s.example "; }),
       account(),
       merged(head("tuic"), {{"alpn", {"h3"}}, {"congestion-controller", "cubic"}, {"password", "uuid-1"},
                             {"sni", "s.example"}, {"udp-relay-mode", "native"}, {"uuid", "uuid-1"}})},
      {"vmess plain", with("vmess", [](auto& n) { n.alter_id = -2; n.sni_host = "ignored.example"; }), account(),
       merged(head("vmess"), {{"alterId", -2}, {"cipher", "auto"}, {"udp", true}, {"uuid", "uuid-1"}})},
      {"vmess tls none still tls", with("vmess", [](auto& n) { n.tls = "none"; n.sni_host = " s "; }), account(),
       merged(head("vmess"), {{"alterId", 0}, {"cipher", "auto"}, {"servername", "s"}, {"tls", true}, {"udp", true},
                              {"uuid", "uuid-1"}})},
      {"vmess grpc without service or path",
       with("vmess", [](auto& n) { n.network = "grpc"; }), ConfigInput{.uuid = "uuid-1"},
       merged(head("vmess"), {{"alterId", 0}, {"cipher", "auto"}, {"grpc-opts", {{"grpc-service-name", ""}}},
                              {"network", "grpc"}, {"udp", true}, {"uuid", "uuid-1"}})},
      {"vless reality tcp",
       with("vless", [](auto& n) { n.tls = "REALITY"; n.method = " pk "; n.network = "tcp"; }), account(),
       merged(head("vless"), {{"client-fingerprint", "chrome"}, {"flow", "xtls-rprx-vision"}, {"network", "tcp"},
                              {"reality-opts", {{"public-key", "pk"}, {"short-id", "ab12"}}},
                              {"servername", "sn.example"}, {"tls", true}, {"udp", true}, {"uuid", "uuid-1"}})},
      {"vless reality padded tcp: network but no flow",
       with("vless", [](auto& n) { n.tls = "Reality"; n.method = "pk"; n.network = " tcp"; n.sni_host = " own "; }),
       account(),
       merged(head("vless"), {{"client-fingerprint", "chrome"}, {"network", "tcp"},
                              {"reality-opts", {{"public-key", "pk"}, {"short-id", "ab12"}}}, {"servername", "own"},
                              {"tls", true}, {"udp", true}, {"uuid", "uuid-1"}})},
      {"vless reality ws: no transport, no account reality",
       with("vless", [](auto& n) { n.tls = "reality"; n.method = "pk"; n.network = "ws"; }),
       ConfigInput{.uuid = "uuid-1", .transportPath = "/p"},
       merged(head("vless"), {{"client-fingerprint", "chrome"}, {"reality-opts", {{"public-key", "pk"}}},
                              {"tls", true}, {"udp", true}, {"uuid", "uuid-1"}})},
      {"vless reality without method", with("vless", [](auto& n) { n.tls = "reality"; }), account(), {}},
      {"vless ' reality' is plain tls",
       with("vless", [](auto& n) { n.tls = " reality"; n.network = "h2"; n.sni_host = "h.example"; }),
       ConfigInput{.uuid = "uuid-1", .transportPath = " /t "},
       merged(head("vless"), {{"h2-opts", {{"host", {"h.example"}}, {"path", "/t"}}}, {"network", "h2"},
                              {"servername", "h.example"}, {"tls", true}, {"udp", true}, {"uuid", "uuid-1"}})},
      {"vless no tls keeps no servername", with("vless", [](auto& n) { n.sni_host = "s"; n.network = "quic"; }),
       account(), merged(head("vless"), {{"udp", true}, {"uuid", "uuid-1"}})},
      {"trojan ws blank path no host",
       with("trojan", [](auto& n) { n.network = " ws "; n.sni_host = ""; }),
       ConfigInput{.uuid = "uuid-1", .transportPath = "  "},
       merged(head("trojan"), {{"network", "ws"}, {"password", "uuid-1"}, {"udp", true}, {"ws-opts", {{"path", "/"}}}})},
      {"trojan ws host header", with("trojan", [](auto& n) { n.network = "ws"; n.sni_host = " s "; }),
       ConfigInput{.uuid = "uuid-1", .transportPath = "/w"},
       merged(head("trojan"), {{"network", "ws"}, {"password", "uuid-1"}, {"sni", "s"}, {"udp", true},
                               {"ws-opts", {{"headers", {{"Host", "s"}}}, {"path", "/w"}}}})},
      {"trojan grpc takes the account service name",
       with("trojan", [](auto& n) { n.network = "grpc"; }),
       ConfigInput{.uuid = "uuid-1", .transportPath = "/fallback", .grpcServiceName = " svc "},
       merged(head("trojan"), {{"grpc-opts", {{"grpc-service-name", "svc"}}}, {"network", "grpc"},
                               {"password", "uuid-1"}, {"udp", true}})},
      {"trojan grpc falls back to the path", with("trojan", [](auto& n) { n.network = "grpc"; }),
       ConfigInput{.uuid = "uuid-1", .transportPath = " /fallback ", .grpcServiceName = " "},
       merged(head("trojan"), {{"grpc-opts", {{"grpc-service-name", "/fallback"}}}, {"network", "grpc"},
                               {"password", "uuid-1"}, {"udp", true}})},
      {"trojan network case-sensitive", with("trojan", [](auto& n) { n.network = "WS"; }), account(),
       merged(head("trojan"), {{"password", "uuid-1"}, {"udp", true}})},
      {"anytls", with("anytls", [](auto& n) { n.sni_host = "a"; n.network = "ws"; }), account(),
       merged(head("anytls"), {{"alpn", {"h2", "http/1.1"}}, {"client-fingerprint", "chrome"}, {"password", "uuid-1"},
                               {"sni", "a"}, {"udp", true}})},
      {"hysteria2 obfs", with("hysteria2", [](auto& n) { n.encryption = " pw "; }), account(),
       merged(head("hysteria2"), {{"obfs", "salamander"}, {"obfs-password", "pw"}, {"password", "uuid-1"}, {"udp", true}})},
      {"hysteria2 plain", base("hysteria2"), account(), merged(head("hysteria2"), {{"password", "uuid-1"}, {"udp", true}})},
      {"type trimmed and lower-cased", with(" VLESS ", [](auto&) {}), account(),
       merged(head("vless"), {{"udp", true}, {"uuid", "uuid-1"}})},
      {"uuid written unchanged", base("hysteria2"), ConfigInput{.uuid = " u "},
       merged(head("hysteria2"), {{"password", " u "}, {"udp", true}})},
      {"unknown type", base("socks5"), account(), {}},
      {"blank name", with("ss", [](auto& n) { n.method = "m"; n.node_name = " \u3000"; }), account(), {}},
      {"blank server", with("hysteria2", [](auto& n) { n.connect_add = "\t"; }), account(), {}},
      {"port 0 even with connect_port", with("hysteria2", [](auto& n) { n.node_port = 0; n.connect_port = "443"; }),
       account(), {}},
  };
  for (const auto& c : cases) {
    // The set must be new for each case: nearly all nodes are called N1, so a shared set would
    // refuse every such node after the first one rendered.
    std::set<std::string, std::less<>> used;
    const auto got = render_proxy(c.input, used, c.node);
    if (!c.entry) {
      // The dump in the message is evaluated only when the check fails, which is exactly when got
      // holds an entry to print.
      EXPECT_FALSE(got) << c.what << ": " << got->entry.dump();
      EXPECT_TRUE(used.empty()) << c.what;
      continue;
    }
    // This has to be an ASSERT because the next checks dereference got. It ends the whole test, so
    // cases after a failing one do not run.
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->name, "N1") << c.what;
    EXPECT_EQ(got->entry, *c.entry) << c.what << "\n got " << got->entry.dump() << "\nwant " << c.entry->dump();
    EXPECT_TRUE(used.contains("N1")) << c.what;
  }
}

// A connect_port that parses replaces node_port; otherwise node_port is used as it is, with no
// clamping. Thus "+1-+3" gives 1 to 3, while "0-10" and the reversed "20010-20000" both fall back
// to 1000. Outer spaces are trimmed, but spaces around the dash make "1 - 2" invalid.
TEST(RenderProxy, PortRule) {
  // Both bounds are inclusive; equal bounds demand that exact port.
  struct PortCase {
    std::optional<std::string> connect_port;
    std::uint16_t low, high;
  };
  const PortCase cases[] = {
      {std::nullopt, 1000, 1000}, {"", 1000, 1000},       {"  ", 1000, 1000},     {"443", 443, 443},
      {"+443", 443, 443},         {" 443 ", 443, 443},    {"08080", 8080, 8080},  {"0", 1000, 1000},
      {"70000", 1000, 1000},      {"65536", 1000, 1000},  {"65535", 65535, 65535}, {"abc", 1000, 1000},
      {"+", 1000, 1000},          {"-", 1000, 1000},      {"20000-20010", 20000, 20010}, {"5-5", 5, 5},
      {"20010-20000", 1000, 1000}, {"0-10", 1000, 1000},  {"-10", 1000, 1000},    {"10-", 1000, 1000},
      {"1 - 2", 1000, 1000},      {"a-b", 1000, 1000},    {"1-2-3", 1000, 1000},  {"+1-+3", 1, 3},
      {"99999999999999999999", 1000, 1000},
  };
  for (const auto& c : cases) {
    auto node = base("hysteria2");
    // No accepted connect_port in the table covers 1000, so a fallback cannot be mistaken for a
    // parsed value. Keep that true when adding rows.
    node.node_port = 1000;
    node.connect_port = c.connect_port;
    // A range yields a drawn port, so one call could hide an off-by-one at either end; repeating
    // it makes a stray value likely to show.
    for (int i = 0; i < 50; ++i) {
      const auto port = proxy_port(node);
      EXPECT_GE(port, c.low) << c.connect_port.value_or("<none>");
      EXPECT_LE(port, c.high) << c.connect_port.value_or("<none>");
    }
  }
}

TEST(RenderProxy, RangeDrawsVaryAcrossRenders) {
  auto node = base("hysteria2");
  node.connect_port = "20000-20010";
  std::set<std::uint16_t> seen;
  for (int i = 0; i < 200; ++i) seen.insert(proxy_port(node));
  // The range holds 11 ports. With even draws, 200 of them landing on five or fewer ports is
  // practically impossible, while a port fixed once and reused would give a size of 1.
  EXPECT_GT(seen.size(), 5u);
}

TEST(RenderProxy, FirstRenderedNodeOfANameWins) {
  const auto input = ConfigInput{.uuid = "u"};
  std::set<std::string, std::less<>> used;
  auto dropped = base("shadowsocks");  // unknown type: does not take the name
  auto first = with("ss", [](auto& n) { n.method = "m"; n.connect_add = "first"; });
  // The tab is trimmed, so this name becomes "N1" and collides with the first node's " N1 "
  // although the raw texts differ.
  auto second = with("hysteria2", [](auto& n) { n.node_name = "N1\t"; });
  auto other_case = with("hysteria2", [](auto& n) { n.node_name = "n1"; });
  EXPECT_FALSE(render_proxy(input, used, dropped));
  auto got = render_proxy(input, used, first);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->entry["server"], "first");
  EXPECT_FALSE(render_proxy(input, used, second));
  EXPECT_TRUE(render_proxy(input, used, other_case));
  // The set holds trimmed names and compares them by case, so "n1" stands beside "N1", and the
  // refused nodes added nothing.
  EXPECT_EQ(used, (std::set<std::string, std::less<>>{"N1", "n1"}));
}

// A node may not take a name the document already gives a meaning to (its groups, the core's outbounds):
// compared byte for byte after trimming, as the core compares names.
TEST(RenderProxy, NamesOfTheGroupsAndTheCoresOutboundsAreLeftOut) {
  const auto input = ConfigInput{.uuid = "u"};
  std::set<std::string, std::less<>> used;
  for (const char* name : {"AUTO", " PROXY ", "FINAL", "\tDIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE",
                           "GLOBAL\u3000"}) {
    // The baseline hysteria2 node renders without further fields, so a refusal here can only come
    // from its name.
    EXPECT_FALSE(render_proxy(input, used, with("hysteria2", [&](auto& n) { n.node_name = name; }))) << name;
  }
  EXPECT_TRUE(used.empty()) << "a left-out node takes no name";
  // Near misses: another letter case, or a reserved word as the start of a longer name. The loop
  // shares the set, so names added here must differ from each other after trimming.
  for (const char* name : {"direct", "Auto", "PROXY 2", "DIRECT-JP", "REJECTED"}) {
    EXPECT_TRUE(render_proxy(input, used, with("hysteria2", [&](auto& n) { n.node_name = name; }))) << name;
  }
}

}  // namespace
}  // namespace wexo::mihomo_config
