// The tray's own copy of what it shows, taken from the bridge state once per build, and the texts composed
// from it. Menu, tooltip and icon are built from the copy alone, so no bridge lock is held while building.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "state/records.hpp"

namespace wexo::state {
class BridgeState;
}

namespace wexo::tray {

using state::TrayNode;

inline constexpr std::string_view kModeSmart = "mode.smart";
inline constexpr std::string_view kModeGlobal = "mode.global";
inline constexpr std::string_view kModeSplit = "mode.split";

struct TraySnapshot {
  std::string locale;
  std::string mode;    // exactly one of kModeSmart, kModeGlobal, kModeSplit
  std::string status;  // the stored VpnStatus state
  std::vector<TrayNode> nodes;
  std::optional<TrayNode> selectedNode;
  bool vpnOn = false;
  bool toggleBusy = false;

  bool operator==(const TraySnapshot&) const = default;
};

// "mode.global" and "mode.split" as they are; every other text (the bare settings value, other letter case,
// the empty text) reads as smart.
std::string normalize_mode(std::string_view mode);

// Copies the tray fields one value lock at a time. The selected node is the one whose id matches the stored
// id, else the first node, so a new node list paired with an old id still shows a node.
TraySnapshot tray_snapshot(const state::BridgeState& state);

// Smart mode: "Smart selection"; else the selected node's trimmed name ("Unnamed node" when blank); with no
// node at all, "No node selected".
std::string tray_node_label(const TraySnapshot& snapshot);

// "Wexo - <mode> - <On|Off> - <node label>" in the snapshot's language.
std::string tray_tooltip(const TraySnapshot& snapshot);

// A node's menu label: its name without surrounding white space, or "Unnamed node" when nothing is left.
std::string node_display_name(std::string_view locale, std::string_view name);

}  // namespace wexo::tray
