/*
 * Checks how the bridge state is condensed into a tray snapshot, and how a snapshot is turned into
 * the node label and the tooltip. The first half sets fields on a live state and takes a new
 * snapshot after each change; the second half builds snapshots by hand, so the text rules are
 * tested without any state. Both halves use the same three-node list, whose names cover a plain, a
 * padded and a blank one.
 */
#include <gtest/gtest.h>

#include "state/bridge_state.hpp"
#include "support/fake_clock.hpp"
#include "tray/snapshot.hpp"

namespace wexo::tray {
namespace {

using Nodes = std::vector<TrayNode>;

// The second name has blanks and a tab around it and must show as "Paris"; the third holds nothing
// but a no-break and an ideographic space, so it counts as having no name.
const Nodes kThree = {{"1", "Tokyo", "JP"}, {"-7", "  Paris\t", "FR"}, {"30", " \u00a0\u3000", std::nullopt}};

// The state is built on the clock, so the clock is declared first and destroyed last.
struct StateFixture : ::testing::Test {
  testing::FakeClock clock;
  state::BridgeState state{clock};
};

using Snapshot = StateFixture;

// Modes are matched exactly: "split" lacks the prefix, "MODE.SPLIT" differs in case and
// "mode.global " has a trailing blank, so all three read as smart.
TEST_F(Snapshot, ModeTextsOtherThanGlobalAndSplitReadAsSmart) {
  struct Case {
    std::string stored, mode;
  } cases[] = {{"mode.global", "mode.global"}, {"mode.split", "mode.split"}, {"mode.smart", "mode.smart"},
               {"split", "mode.smart"},        {"MODE.SPLIT", "mode.smart"}, {"", "mode.smart"},
               {"mode.global ", "mode.smart"}};
  for (const auto& c : cases) {
    state.trayMode.set(c.stored);
    EXPECT_EQ(tray_snapshot(state).mode, c.mode) << '"' << c.stored << '"';
  }
}

TEST_F(Snapshot, SelectedNodeFallsBackToTheFirstNode) {
  struct Case {
    Nodes nodes;
    std::optional<std::string> id;
    std::optional<std::string> selected;
  } cases[] = {
      {kThree, "-7", "-7"},
      {kThree, std::nullopt, "1"},
      {kThree, "99", "1"},    // vanished from the list
      {kThree, " -7", "1"},   // ids compare byte for byte
      {kThree, "-07", "1"},
      {{}, "1", std::nullopt},
      {{}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    state.trayNodes.set(c.nodes);
    state.traySelectedNodeId.set(c.id);
    auto snap = tray_snapshot(state);
    // The list passes through unchanged even when the stored id matches none of its nodes.
    EXPECT_EQ(snap.nodes, c.nodes);
    EXPECT_EQ(snap.selectedNode ? std::optional(snap.selectedNode->id) : std::nullopt, c.selected)
        << c.id.value_or("(none)");
  }
}

TEST_F(Snapshot, VpnIsOnWhileConnectedOrOnTheWay) {
  // The first element names std::pair so that the list's element type can be deduced; the others
  // convert to it.
  for (auto [status, on] : {std::pair{"connected", true}, {"connecting", true}, {"reconnecting", true},
                            {"disconnected", false}, {"error", false}}) {
    state.set_vpn_status(status, std::nullopt);
    auto snap = tray_snapshot(state);
    EXPECT_EQ(snap.status, status);
    EXPECT_EQ(snap.vpnOn, on) << status;
  }
}

TEST_F(Snapshot, CopiesLocaleAndBusyFlag) {
  state.trayLocale.set("ru");
  state.trayToggleBusy = true;
  auto snap = tray_snapshot(state);
  EXPECT_EQ(snap.locale, "ru");
  EXPECT_TRUE(snap.toggleBusy);
  EXPECT_EQ(snap.status, "disconnected") << "a fresh state";
}

// Status is derived from the on flag so the two agree. The selected node is independent of the
// list, which lets a case select a node that the list lacks.
TraySnapshot snap(std::string locale, std::string mode, bool on, std::optional<TrayNode> selected, Nodes nodes = {}) {
  return TraySnapshot{.locale = std::move(locale), .mode = std::move(mode), .status = on ? "connected" : "disconnected",
                      .nodes = std::move(nodes), .selectedNode = std::move(selected), .vpnOn = on};
}

TEST(TrayLabels, NodeLabelAndTooltip) {
  struct Case {
    TraySnapshot snapshot;
    std::string label, tooltip;
  } cases[] = {
      {snap("en", "mode.smart", true, kThree[1], kThree), "Smart selection", "Wexo - Smart - On - Smart selection"},
      {snap("en", "mode.smart", false, std::nullopt), "Smart selection", "Wexo - Smart - Off - Smart selection"},
      {snap("ru", "mode.split", false, kThree[1], kThree), "Paris", "Wexo - Сплит - Выкл - Paris"},
      {snap("en", "mode.global", true, kThree[2], kThree), "Unnamed node", "Wexo - Global - On - Unnamed node"},
      {snap("en", "mode.global", false, std::nullopt), "No node selected",
       "Wexo - Global - Off - No node selected"},
      {snap("zh", "mode.split", true, kThree[0], kThree), "Tokyo", "Wexo - 分流 - 开 - Tokyo"},
      {snap("pt", "mode.global", false, std::nullopt), "Nenhum nó selecionado",
       "Wexo - Global - Desativada - Nenhum nó selecionado"},
      {snap("en", "mode.split", false, TrayNode{"5", "\xff\xfe"}), "Unnamed node",
       "Wexo - Split - Off - Unnamed node"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tray_node_label(c.snapshot), c.label);
    EXPECT_EQ(tray_tooltip(c.snapshot), c.tooltip);
  }
}

}  // namespace
}  // namespace wexo::tray
