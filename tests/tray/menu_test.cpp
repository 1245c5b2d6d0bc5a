#include <gtest/gtest.h>

#include "tray/menu.hpp"

namespace wexo::tray {
namespace {

using Kind = MenuEntry::Kind;

const std::vector<TrayNode> kNodes = {{"1", "Tokyo", "JP"}, {"-7", "  ", std::nullopt}, {"30", " Oslo ", "NO"}};

TraySnapshot make(std::string mode, std::string status, std::vector<TrayNode> nodes, bool busy = false,
                  std::string locale = "en") {
  TraySnapshot s{.locale = std::move(locale), .mode = std::move(mode), .status = std::move(status),
                 .nodes = std::move(nodes), .toggleBusy = busy};
  s.vpnOn = s.status == "connected" || s.status == "connecting" || s.status == "reconnecting";
  if (!s.nodes.empty()) s.selectedNode = s.nodes.back();
  return s;
}

TEST(TrayMenu, LayoutInGlobalModeWithNodes) {
  const auto menu = build_tray_menu(make("mode.global", "connected", kNodes));
  const TrayMenu expected = {
      {.kind = Kind::item, .id = "tray:toggle-vpn", .label = "Disable"},
      {.kind = Kind::separator},
      {.kind = Kind::submenu,
       .label = "Global",
       .children = {{.kind = Kind::check, .id = "tray:mode:mode.split", .label = "Split"},
                    {.kind = Kind::check, .id = "tray:mode:mode.smart", .label = "Smart"},
                    {.kind = Kind::check, .id = "tray:mode:mode.global", .label = "Global", .checked = true}}},
      {.kind = Kind::submenu,
       .label = "Oslo",
       .children = {{.kind = Kind::check, .id = "tray:node:1", .label = "Tokyo"},
                    {.kind = Kind::check, .id = "tray:node:-7", .label = "Unnamed node"},
                    {.kind = Kind::check, .id = "tray:node:30", .label = "Oslo", .checked = true}}},
      {.kind = Kind::separator},
      {.kind = Kind::item, .id = "tray:open-window", .label = "Show Main Window"},
      {.kind = Kind::item, .id = "tray:quit", .label = "Quit Wexo"},
  };
  EXPECT_EQ(menu, expected);
}

TEST(TrayMenu, ToggleItemByStatusAndBusyFlag) {
  struct Case {
    std::string status;
    bool busy;
    std::string label;
    bool enabled;
  } cases[] = {
      {"disconnected", false, "Enable", true},  {"error", false, "Enable", true},
      {"connected", false, "Disable", true},    {"connecting", false, "Disable", false},
      {"reconnecting", false, "Disable", false}, {"disconnected", true, "Enable", false},
      {"connected", true, "Disable", false},
  };
  for (const auto& c : cases) {
    const auto toggle = build_tray_menu(make("mode.split", c.status, kNodes, c.busy)).front();
    EXPECT_EQ(toggle.label, c.label) << c.status;
    EXPECT_EQ(toggle.enabled, c.enabled) << c.status << " busy=" << c.busy;
  }
}

TEST(TrayMenu, SmartModeDisablesTheNodeListButKeepsItsMarks) {
  const auto nodes = build_tray_menu(make("mode.smart", "disconnected", kNodes, false, "es"))[3];
  EXPECT_EQ(nodes.label, "Selección inteligente");
  EXPECT_FALSE(nodes.enabled);
  ASSERT_EQ(nodes.children.size(), 3u);
  EXPECT_TRUE(nodes.children[2].checked);
  EXPECT_TRUE(nodes.children[2].enabled);
}

TEST(TrayMenu, EmptyNodeListShowsOneDisabledPlaceholder) {
  for (std::string mode : {"mode.split", "mode.smart"}) {
    const auto nodes = build_tray_menu(make(mode, "disconnected", {}))[3];
    EXPECT_FALSE(nodes.enabled) << mode;
    const TrayMenu placeholder = {{.kind = Kind::item, .label = "No nodes available", .enabled = false}};
    EXPECT_EQ(nodes.children, placeholder);
  }
  EXPECT_EQ(build_tray_menu(make("mode.split", "disconnected", {}))[3].label, "No node selected");
}

TEST(TrayMenu, NodeItemsAreUsableOnlyOutsideSmartModeWithNodes) {
  EXPECT_TRUE(build_tray_menu(make("mode.split", "connected", kNodes))[3].enabled);
  EXPECT_TRUE(build_tray_menu(make("mode.global", "disconnected", kNodes))[3].enabled);
}

}  // namespace
}  // namespace wexo::tray
