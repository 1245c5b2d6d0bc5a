/*
 * Tests the step from an account and the stored settings to a mihomo configuration on disk, run
 * against a FakeApp with its own data folder. A test puts settings and old files in place, calls
 * prepare_mihomo_config or refresh_mihomo_config, and checks both the returned path and what the
 * folder holds. The last argument says whether the core is running: if so a new document goes to
 * config.pending.yaml, otherwise to config.yaml.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/vpn/mihomo_config.hpp"
#include "control_api/endpoint.hpp"
#include "state/user_settings.hpp"
#include "support/fake_app.hpp"
#include "yaml_tree.hpp"

namespace wexo::commands::vpn {
namespace {

namespace fs = std::filesystem;

// Raw nodes as the account service's text decodes them.
json node(std::int64_t id, std::string name, std::string type = "hysteria2", bool pro_only = false) {
  // The round trip through text gives numbers the type the parser picks: node_id 1 starts as a
  // signed integer here and comes back unsigned.
  return json::parse(json{{"node_id", id},      {"node_name", std::move(name)}, {"node_type", std::move(type)},
                          {"connect_add", "h"}, {"node_port", 443},             {"pro_node", pro_only}}
                         .dump());
}

// The fields not set here keep their defaults, and the tests count on those describing an enabled
// account without pro access.
nodeapi::MeResponse account(std::vector<json> nodes) {
  nodeapi::MeResponse a;
  a.uuid = "uuid-1";
  a.nodes = std::move(nodes);
  return a;
}

class PrepareConfig : public ::testing::Test {
 protected:
  fs::path work() const { return app.data_dir() / "mihomo"; }
  fs::path config() const { return work() / "config.yaml"; }
  fs::path pending() const { return work() / "config.pending.yaml"; }
  // Only the file name of p is used, below mihomo/ in the data folder. A missing file is recorded
  // as a failure and read as empty text, so the helper still returns a tree.
  ordered_json read_tree(const fs::path& p) const {
    auto text = app.read_file(("mihomo/" + p.filename().string()));
    EXPECT_TRUE(text);
    return wexo::testing::parse_yaml(text.value_or(""));
  }
  // Writes directly, not through the code under test, so any text can stand in for an old file.
  // The ASSERT leaves only this helper; the calling test goes on.
  void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    ASSERT_TRUE(fs::exists(path));
  }
  void settings(state::ProxyMode mode, std::optional<std::string> selected) {
    state::UserSettings s;
    s.proxyMode = mode;
    s.selectedNodeId = std::move(selected);
    app.write_file("settings.json", s.write_json_pretty());
  }

  wexo::testing::FakeApp app;
};

TEST_F(PrepareConfig, StartWritesTheConfigurationAndDropsThePendingOne) {
  settings(state::ProxyMode::smart, "2");
  put(pending(), "stale");
  // Id 2 selects the node " B ", whose name is trimmed to "B". Smart mode puts AUTO first, then
  // the selection, then the rest: AUTO, B, A. The string "junk" is no node object and is skipped
  // without failing the call.
  auto path = prepare_mihomo_config(app, account({node(1, "A"), node(2, " B "), "junk"}), false);
  ASSERT_TRUE(path) << path.error().fmt_debug();
  EXPECT_EQ(*path, config());
  EXPECT_FALSE(fs::exists(pending()));
  const auto tree = read_tree(config());
  EXPECT_EQ(tree["proxy-groups"][1]["proxies"], ordered_json({"AUTO", "B", "A"}));
  // The file has to carry the same secret this process gets from control_api_secret().
  EXPECT_EQ(tree["secret"], *control_api::control_api_secret());
  struct stat st{};
  ASSERT_EQ(::stat(config().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(PrepareConfig, WhileTheCoreRunsOnlyThePendingFileChanges) {
  // The text is only a marker: finding it unchanged later proves that the file was not rewritten.
  put(config(), "running");
  auto path = prepare_mihomo_config(app, account({node(1, "A")}), true);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, pending());
  EXPECT_EQ(app.read_file("mihomo/config.yaml"), "running");
  EXPECT_EQ(read_tree(pending())["proxies"][0]["name"], "A");

  // A second call replaces the document already waiting, still without touching config.yaml.
  ASSERT_TRUE(prepare_mihomo_config(app, account({node(1, "A2")}), true));
  EXPECT_EQ(read_tree(pending())["proxies"][0]["name"], "A2");
  EXPECT_EQ(app.read_file("mihomo/config.yaml"), "running");
}

TEST_F(PrepareConfig, UnusableAccountsOnlyDropThePendingFile) {
  auto disabled = account({node(1, "A")});
  disabled.enable = 0;
  struct Case {
    const char* what;
    nodeapi::MeResponse account;
  };
  const Case cases[] = {
      {"disabled", disabled},
      {"only pro nodes for a free account", account({node(1, "A", "hysteria2", true)})},
      {"no nodes", account({})},
  };
  for (const auto& c : cases) {
    // The stale file is put back for each case, because the case before has removed it.
    put(pending(), "stale");
    auto path = prepare_mihomo_config(app, c.account, true);
    ASSERT_TRUE(path) << c.what;
    // Success does not mean there is a file: the path of config.yaml is returned though none was
    // ever written.
    EXPECT_EQ(*path, config()) << c.what;
    EXPECT_FALSE(fs::exists(pending())) << c.what;
    EXPECT_FALSE(fs::exists(config())) << c.what;
  }
}

TEST_F(PrepareConfig, NothingRenderable) {
  put(pending(), "stale");
  const auto unrenderable = account({node(1, "A", "socks5")});
  auto path = prepare_mihomo_config(app, unrenderable, true);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().code, "NO_RENDERABLE_NODES");
  EXPECT_FALSE(fs::exists(pending()));
  // Refreshing counts having no renderable nodes as success, while preparing reports it as an
  // error. A blank uuid, below, remains an error for both the caller and the refresh.
  EXPECT_TRUE(refresh_mihomo_config(app, unrenderable, true));

  auto blank_uuid = account({node(1, "A")});
  blank_uuid.uuid = " ";
  auto refreshed = refresh_mihomo_config(app, blank_uuid, false);
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().code, "MIHOMO_CONFIG_ACCOUNT_MISSING");
}

TEST_F(PrepareConfig, FailuresPassThrough) {
  app.write_file("settings.json", "{not json");
  auto path = prepare_mihomo_config(app, account({node(1, "A")}), false);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().code, "DATA_STORE_INVALID_JSON");
  EXPECT_FALSE(fs::exists(config()));

  // From here on the data folder cannot be resolved, so this case comes last. The settings are
  // still broken, yet the folder's error is the one reported.
  app.fail_app_data = "no home";
  path = prepare_mihomo_config(app, account({node(1, "A")}), false);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), AppError::make("MIHOMO_WORK_DIR_UNAVAILABLE", "Failed to resolve app data directory for mihomo",
                                         json{{"reason", "no home"}}));
}

TEST_F(PrepareConfig, AStaleSelectionIsIgnored) {
  // No node has id 9, so the list is the one without a selection: account order, with AUTO last as
  // in split mode.
  settings(state::ProxyMode::split, "9");
  ASSERT_TRUE(prepare_mihomo_config(app, account({node(1, "A"), node(2, "B")}), false));
  EXPECT_EQ(read_tree(config())["proxy-groups"][1]["proxies"], ordered_json({"A", "B", "AUTO"}));
}

}  // namespace
}  // namespace wexo::commands::vpn
