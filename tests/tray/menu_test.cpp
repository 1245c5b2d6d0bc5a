/*
 * Checks the menu built from a snapshot of the tray state: its entries, labels, marks and enabled
 * flags, and whether two menus count as having the same layout. The snapshots come from one
 * helper, and several tests pick the node submenu by position, index 3, after the toggle, a
 * separator and the mode submenu. Reordering the top level breaks those lookups.
 */
#include <gtest/gtest.h>

#include "tray/menu.hpp"

namespace wexo::tray {
namespace {

using Kind = MenuEntry::Kind;

// Covers a negative id, a blank name, which is shown as "Unnamed node", and a padded name, which
// is shown trimmed.
const std::vector<TrayNode> kNodes = {{"1", "Tokyo", "JP"}, {"-7", "  ", std::nullopt}, {"30", " Oslo ", "NO"}};

// The last node becomes the selected one; with an empty list nothing is selected.
TraySnapshot make(std::string mode, std::string status, std::vector<TrayNode> nodes, bool busy = false,
                  std::string locale = "en") {
  TraySnapshot s{.locale = std::move(locale), .mode = std::move(mode), .status = std::move(status),
                 .nodes = std::move(nodes), .toggleBusy = busy};
  // Connecting and reconnecting count as on too, which is why the toggle reads "Disable" in those
  // states.
  s.vpnOn = s.status == "connected" || s.status == "connecting" || s.status == "reconnecting";
  // Reads s.nodes, as the parameter has already been moved from.
  if (!s.nodes.empty()) s.selectedNode = s.nodes.back();
  return s;
}

// Each submenu is titled with its current choice, and the same choice is checked among its
// children.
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

// The label follows whether the VPN is on; the enabled flag also needs a settled status and no
// busy toggle. So "connecting" gives a disabled "Disable" even when busy is false, and
// "disconnected" with busy set gives a disabled "Enable".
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

// Smart mode replaces the node name in the title with a translated text and disables the submenu
// itself, while its children stay enabled and the selected one stays checked.
TEST(TrayMenu, SmartModeDisablesTheNodeListButKeepsItsMarks) {
  const auto nodes = build_tray_menu(make("mode.smart", "disconnected", kNodes, false, "es"))[3];
  EXPECT_EQ(nodes.label, "Selección inteligente");
  EXPECT_FALSE(nodes.enabled);
  ASSERT_EQ(nodes.children.size(), 3u);
  EXPECT_TRUE(nodes.children[2].checked);
  EXPECT_TRUE(nodes.children[2].enabled);
}

// The placeholder has no id and keeps the submenu from being empty.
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

// The layout depends on which node ids are listed and in what order, not on labels, marks or
// enabled flags. Swapping the first and last node changes it although the set of ids is the same.
TEST(TrayMenu, OnlyAChangeOfTheNodeListChangesTheLayout) {
  const auto base = make("mode.global", "disconnected", kNodes);
  // Each case starts from its own copy of the base, so the cases do not affect one another.
  auto with = [&](auto change) {
    auto s = base;
    change(s);
    return s;
  };
  // Same ids in the same order as kNodes; only the names differ.
  const std::vector<TrayNode> renamed = {{"1", "Tokyo 2", "JP"}, {"-7", "x", std::nullopt}, {"30", "Oslo", "NO"}};
  struct Case {
    const char* name;
    TraySnapshot next;
    bool same;
  } cases[] = {
      {"language", with([](auto& s) { s.locale = "zh"; }), true},
      {"mode", with([](auto& s) { s.mode = "mode.smart"; }), true},
      {"selected node", with([](auto& s) { s.selectedNode = s.nodes.front(); }), true},
      {"connection state", with([](auto& s) { s.status = "connecting", s.vpnOn = true; }), true},
      {"busy toggle", with([](auto& s) { s.toggleBusy = true; }), true},
      {"nodes renamed", with([&](auto& s) { s.nodes = renamed; }), true},
      {"a node gained", with([](auto& s) { s.nodes.push_back({"31", "Rome", "IT"}); }), false},
      {"a node lost", with([](auto& s) { s.nodes.pop_back(); }), false},
      {"another node in its place", with([](auto& s) { s.nodes.back().id = "32"; }), false},
      {"the nodes reordered", with([](auto& s) { std::swap(s.nodes.front(), s.nodes.back()); }), false},
      {"no nodes left", with([](auto& s) { s.nodes.clear(), s.selectedNode.reset(); }), false},
  };
  const auto before = build_tray_menu(base);
  for (const auto& c : cases) {
    const auto after = build_tray_menu(c.next);
    // Proves that the change shows in the menu at all; otherwise an equal layout would tell
    // nothing.
    EXPECT_NE(after, before) << c.name;
    EXPECT_EQ(same_layout(before, after), c.same) << c.name;
    // The comparison has to give the same answer in both directions, whether a node was gained or
    // lost.
    EXPECT_EQ(same_layout(after, before), c.same) << c.name;
  }
  EXPECT_TRUE(same_layout(before, before));
}

}  // namespace
}  // namespace wexo::tray
