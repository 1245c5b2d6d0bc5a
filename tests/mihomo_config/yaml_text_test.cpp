/*
 * Checks that text supplied by the account service survives the trip through YAML. One test drives
 * the scalar writer alone with hand-encoded bytes; the fixture tests render a whole config, scan
 * it for characters that may not stand raw, then parse it and compare the fields with their
 * sources. Text that is not valid UTF-8 must produce an error, never an altered document.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control_api/endpoint.hpp"
#include "mihomo_config/render_config.hpp"
#include "mihomo_config/yaml_scalar.hpp"
#include "yaml_tree.hpp"

namespace wexo::mihomo_config {
namespace {

using nodeapi::NodeDto;
using wexo::testing::first_non_raw_char;
using wexo::testing::parse_yaml;

TEST(YamlScalar, EscapesWhatAStrictReaderWouldNotTakeRaw) {
  struct Case {
    std::string text;
    std::optional<std::string> written;
  };
  // Literals such as "a\x7f" "b" are split because a hex escape takes in every hex digit that
  // follows, so the b would join it. The NUL case passes its length, since a plain literal would
  // end at the zero byte.
  const Case cases[] = {
      {"plain: text #1", "\"plain: text #1\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\t\r\b\f", "\"\\n\\t\\r\\b\\f\""},
      {std::string("a\0b", 3), "\"a\\x00b\""},
      {"\x01" "\x1f", "\"\\x01\\x1f\""},
      {"a\x7f" "b", "\"a\\x7fb\""},                             // DEL
      {"a\xc2\x85" "b", "\"a\\x85b\""},                         // NEXT LINE
      {"\xc2\xa0", "\"\\xa0\""},                                // NO-BREAK SPACE, escaped as before
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "\"a\\u2028b\\u2029c\""},  // line and paragraph separators
      {"\xef\xbb\xbf" "x", "\"\\ufeffx\""},                     // byte-order mark
      {"\xef\xbf\xbe\xef\xbf\xbf", "\"\\ufffe\\uffff\""},       // non-characters outside the printable set
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                     // U+FFFD is printable
      {"\xc2\xa1\xed\x9f\xbf\xee\x80\x80", "\"\xc2\xa1\xed\x9f\xbf\xee\x80\x80\""},  // range edges
      {"节点 🚀", "\"节点 🚀\""},
      {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},             // U+10FFFF
      // Non-characters inside the printable set stay as they are (the emitter used to turn them into U+FFFD).
      {"\xef\xb7\x90\xf0\x9f\xbf\xbe", "\"\xef\xb7\x90\xf0\x9f\xbf\xbe\""},
      {"bad \xff", std::nullopt},
      {"cut \xe2\x80", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(double_quoted_scalar(c.text), c.written) << c.text;
  }
}

// Gives the render a fixed controller port, then sets it back to 0 so that the value does not
// carry over into later tests of the same process.
class YamlText : public ::testing::Test {
 protected:
  void SetUp() override { control_api::testing::set_controller_port(19090); }
  void TearDown() override { control_api::testing::set_controller_port(0); }
};

// Characters that made the core refuse the file (DEL, controls) or read another text (line separators,
// NEXT LINE, byte-order mark), between ordinary ones so trimming keeps them.
std::string awkward(std::string_view tag) {
  return std::string(tag) + "\x7f" "1\xc2\x85" "2\xe2\x80\xa8" "3\xe2\x80\xa9" "4\xef\xbb\xbf" "5\x01" "6\xef\xbf\xbf" "7 节🚀";
}

TEST_F(YamlText, EveryServiceTextIsWrittenRawOnlyWhenPrintableAndReadsBackExactly) {
  const std::string path = awkward("/p");
  const std::string service = awkward("g");
  const std::vector<std::string> server_names{awkward("sn")};
  const std::vector<std::string> short_ids{awkward("id")};
  // Each node leads the awkward text into different fields: cipher, Host header, gRPC service
  // name, reality key. The tags differ, so no node is dropped for a repeated name and a value
  // written to the wrong field shows up.
  const std::vector<NodeDto> nodes{
      NodeDto{.node_name = awkward("ss"), .node_type = "ss", .connect_add = awkward("host"), .node_port = 1,
              .method = awkward("m")},
      NodeDto{.node_name = awkward("ws"), .node_type = "vmess", .connect_add = "v", .node_port = 2,
              .tls = "tls", .network = "ws", .sni_host = awkward("sni")},
      NodeDto{.node_name = awkward("grpc"), .node_type = "trojan", .connect_add = "t", .node_port = 3,
              .network = "grpc"},
      NodeDto{.node_name = awkward("r"), .node_type = "vless", .connect_add = "r", .node_port = 4,
              .method = awkward("pk"), .tls = "reality"},
  };
  const std::string uuid = awkward("u");
  // selectedName is a view into nodes, so that vector must stay alive and unchanged until the
  // render is done.
  const ConfigInput input{.uuid = uuid,
                          .reality = RealityInput{server_names, short_ids},
                          .selectedName = std::string_view(nodes[1].node_name),
                          .transportPath = path,
                          .grpcServiceName = service};
  auto text = render_config(nodes, input);
  ASSERT_TRUE(text) << text.error().fmt_debug();

  // The scan comes before parsing because a lenient parser may accept characters that a strict one
  // refuses; reading back alone would not reveal them.
  const auto bad = first_non_raw_char(*text);
  EXPECT_FALSE(bad) << "raw character at byte " << *bad << ": " << text->substr(*bad, 20);

  const auto tree = parse_yaml(*text);
  const auto& proxies = tree["proxies"];
  // Stops here on a wrong count, because the checks below index the four entries by position.
  ASSERT_EQ(proxies.size(), 4u);
  EXPECT_EQ(proxies[0]["name"], awkward("ss"));
  EXPECT_EQ(proxies[0]["server"], awkward("host"));
  EXPECT_EQ(proxies[0]["cipher"], awkward("m"));
  EXPECT_EQ(proxies[0]["password"], uuid);
  EXPECT_EQ(proxies[1]["servername"], awkward("sni"));
  EXPECT_EQ(proxies[1]["ws-opts"]["path"], path);
  EXPECT_EQ(proxies[1]["ws-opts"]["headers"]["Host"], awkward("sni"));
  EXPECT_EQ(proxies[2]["grpc-opts"]["grpc-service-name"], service);
  EXPECT_EQ(proxies[3]["reality-opts"]["public-key"], awkward("pk"));
  EXPECT_EQ(proxies[3]["reality-opts"]["short-id"], awkward("id"));
  EXPECT_EQ(proxies[3]["servername"], awkward("sn"));
  // The names the groups list are the names a selection sends.
  EXPECT_EQ(tree["proxy-groups"][1]["proxies"][0], awkward("ws"));
  // Group 0 keeps the order of the nodes, while group 1 lists the selected one first, here the
  // second node.
  EXPECT_EQ(tree["proxy-groups"][0]["proxies"],
            ordered_json({awkward("ss"), awkward("ws"), awkward("grpc"), awkward("r")}));
}

TEST_F(YamlText, TextThatIsNotUtf8IsARenderFailure) {
  // The byte FF cannot occur in UTF-8. The node is otherwise complete, and the whole render fails
  // instead of leaving just this node out.
  const std::vector<NodeDto> nodes{
      NodeDto{.node_name = "A\xff", .node_type = "hysteria2", .connect_add = "h", .node_port = 443}};
  auto text = render_config(nodes, ConfigInput{.uuid = "u"});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().code, "MIHOMO_CONFIG_RENDER_FAILED");
  EXPECT_EQ(text.error().message, "Failed to render mihomo config to YAML");
  ASSERT_TRUE(text.error().details);
  EXPECT_EQ((*text.error().details)["reason"], "a text is not valid UTF-8");
}

}  // namespace
}  // namespace wexo::mihomo_config
