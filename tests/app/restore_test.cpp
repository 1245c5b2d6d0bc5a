/*
 * Writes settings and account-cache records into a fresh fake application for each case, runs the
 * restore, and reads the tray mode, selected node and node list back from the application's bridge
 * state. Settings supply the mode and selection, while the cache supplies the nodes. The state is
 * checked after failed restores too, because a failure still leaves defined tray fields behind.
 */
#include <gtest/gtest.h>

#include "app/restore.hpp"
#include "state/bridge_state.hpp"
#include "support/fake_app.hpp"

namespace wexo {
namespace {

// Six entries, of which two survive. The last name has a leading space, so it matches the first
// "Tokyo" just when surrounding blanks are ignored.
constexpr const char* kCache = R"({"uuid":"u","traffic":{},"pro":false,"nodes":[
  {"node_id":-3,"node_name":"Tokyo","node_type":"vmess","connect_add":"h","node_port":1,"country":"JP"},
  {"node_id":4,"node_name":"Pro only","node_type":"vmess","connect_add":"h","node_port":1,"pro_node":true},
  "broken",
  {"node_id":5,"node_name":"Free zone","node_type":"ss","method":"aes-128-gcm","connect_add":"h","node_port":1,
   "zone":{"free":["x"]}},
  {"node_id":6,"node_name":"No method","node_type":"ss","connect_add":"h","node_port":1},
  {"node_id":7,"node_name":" Tokyo","node_type":"trojan","connect_add":"h","node_port":1}]})";

// Only the nodes the configuration lists: not the pro node, not the ss node without a method, not the second
// "Tokyo".
std::vector<state::TrayNode> expected_nodes() {
  // Ids come out as text with the sign kept, so -3 becomes "-3", and a node without a country gets
  // nullopt.
  return {{"-3", "Tokyo", "JP"}, {"5", "Free zone", std::nullopt}};
}

TEST(RestorePersistedState, TrayFieldsFromSettingsAndCache) {
  struct Case {
    const char* name;
    const char* settings;  // nullptr: no file
    const char* cache;
    const char* error;     // nullptr: success
    std::string mode;
    std::optional<std::string> selected;
    std::vector<state::TrayNode> nodes;
  } cases[] = {
      {"no files", nullptr, nullptr, nullptr, "mode.split", std::nullopt, {}},
      {"both", R"({"proxyMode":"global","selectedNodeId":"5"})", kCache, nullptr, "mode.global", "5", expected_nodes()},
      {"broken cache", R"({"proxyMode":"smart"})", "{", "DATA_STORE_INVALID_JSON", "mode.smart", std::nullopt, {}},
      {"broken settings", "[", kCache, "DATA_STORE_INVALID_JSON", "mode.smart", std::nullopt, {}},
  };
  // Both failing cases end at mode.smart with no nodes. With broken settings this holds although
  // the cache is good, and it differs from mode.split, which a missing settings file gives.
  for (const auto& c : cases) {
    testing::FakeApp app;
    if (c.settings) app.write_file("settings.json", c.settings);
    if (c.cache) app.write_file("account-cache.json", c.cache);
    auto restored = app::restore_persisted_state(app);
    if (c.error) {
      ASSERT_FALSE(restored) << c.name;
      EXPECT_EQ(restored.error().code, c.error) << c.name;
    } else {
      // GoogleTest evaluates the streamed message just when the check fails, so error() isn't
      // reached on a successful result.
      EXPECT_TRUE(restored) << c.name << ": " << restored.error().fmt_debug();
    }
    auto& state = app.state();
    EXPECT_EQ(state.trayMode.get(), c.mode) << c.name;
    EXPECT_EQ(state.traySelectedNodeId.get(), c.selected) << c.name;
    EXPECT_EQ(state.trayNodes.get(), c.nodes) << c.name;
    // Nothing is written back.
    EXPECT_EQ(app.read_file("account-cache.json"), c.cache ? std::optional<std::string>(c.cache) : std::nullopt);
  }
}

}  // namespace
}  // namespace wexo
