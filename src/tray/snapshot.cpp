/*
 * Turns the bridge state into one plain value and composes the tray's texts from it. tray_snapshot
 * reads the state field by field and settles the mode and the selected node there, so the label
 * and tooltip functions need nothing but the snapshot. Fixed words come from the text table in the
 * snapshot's locale, and the tooltip reuses the node label, so both name the node alike.
 */
#include "tray/snapshot.hpp"

#include <algorithm>

#include "lib/unicode.hpp"
#include "state/bridge_state.hpp"
#include "tray/texts.hpp"

namespace wexo::tray {

std::string normalize_mode(std::string_view mode) {
  if (mode == kModeGlobal || mode == kModeSplit) return std::string(mode);
  return std::string(kModeSmart);
}

TraySnapshot tray_snapshot(const state::BridgeState& state) {
  TraySnapshot snap;
  snap.locale = state.trayLocale.get();
  snap.mode = normalize_mode(state.trayMode.get());
  snap.nodes = state.trayNodes.get();
  const auto selected_id = state.traySelectedNodeId.get();

  // With an empty list selectedNode stays unset, which later leads tray_node_label to the "none
  // selected" text.
  if (!snap.nodes.empty()) {
    auto it = snap.nodes.begin();
    if (selected_id) {
      auto match = std::find_if(snap.nodes.begin(), snap.nodes.end(),
                                [&](const TrayNode& node) { return node.id == *selected_id; });
      if (match != snap.nodes.end()) it = match;
    }
    snap.selectedNode = *it;
  }

  snap.status = state.vpn_status().state;
  // A connection still being set up or restored already counts as on; "error" and "disconnected"
  // count as off.
  snap.vpnOn = snap.status == "connected" || snap.status == "connecting" || snap.status == "reconnecting";
  snap.toggleBusy = state.trayToggleBusy.load();
  return snap;
}

std::string node_display_name(std::string_view locale, std::string_view name) {
  // Names come from the account service; a malformed one shows as unnamed rather than being cut mid-sequence.
  if (!unicode::is_valid_utf8(name)) return std::string(tray_text(locale, "node_unnamed"));
  const auto trimmed = unicode::trim(name);
  return std::string(trimmed.empty() ? tray_text(locale, "node_unnamed") : trimmed);
}

std::string tray_node_label(const TraySnapshot& snapshot) {
  // Tested before the selection, so a node still stored from another mode is not named while smart
  // mode is on.
  if (snapshot.mode == kModeSmart) return std::string(tray_text(snapshot.locale, "node_smart_selection"));
  if (snapshot.selectedNode) return node_display_name(snapshot.locale, snapshot.selectedNode->name);
  return std::string(tray_text(snapshot.locale, "node_none_selected"));
}

// Locale "en", mode "mode.global", status "connecting" and a node named " A " give "Wexo - Global
// - On - A".
std::string tray_tooltip(const TraySnapshot& snapshot) {
  std::string tip = "Wexo - ";
  tip += mode_label(snapshot.locale, snapshot.mode);
  tip += " - ";
  tip += tray_text(snapshot.locale, snapshot.vpnOn ? "vpn_on" : "vpn_off");
  tip += " - ";
  tip += tray_node_label(snapshot);
  return tip;
}

}  // namespace wexo::tray
