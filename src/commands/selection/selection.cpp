/*
 * Reads and changes the user's routing mode and node. A change runs under settingsLock in a fixed
 * order: check the node, merge the change into the stored settings, apply it to the core, write
 * the file, then tell the tray, the waiting parts and the page. Nothing is announced unless the
 * write succeeded.
 */
#include "commands/selection/selection.hpp"

#include "commands/events.hpp"
#include "commands/payloads.hpp"
#include "commands/selection/configured_nodes.hpp"
#include "commands/settings_commands/settings_commands.hpp"
#include "state/bridge_state.hpp"
#include "store/data_store.hpp"
#include "tray/refresh.hpp"

namespace wexo::commands::selection {

Result<json> get_selection(lib::AppHandle& app, const json&) {
  auto settings = TRY(settings_commands::load_settings(app));
  return selection_payload_from_settings(settings).to_value();
}

Result<json> set_selection_channel(lib::AppHandle& app, const json& payload) {
  auto wanted = TRY(parse_selection_payload("selection:set", payload));
  auto stored = TRY(set_selection(app, wanted));
  return stored.to_value();
}

Result<state::SelectionPayload> set_selection(lib::AppHandle& app, const state::SelectionPayload& wanted) {
  if (!wanted.mode && !wanted.nodeId) {
    return fail("INVALID_IPC_PAYLOAD", "A mode or node identifier is required", json{{"channel", "selection:set"}});
  }
  auto& bridge = app.state();
  // Held until the return, so settings:set, which takes the same lock, cannot store a change
  // between the load and the save below and have it overwritten.
  std::lock_guard lock(bridge.settingsLock);

  if (wanted.nodeId) {
    TRY(ensure_node_selectable(app, *wanted.nodeId));
  }
  // Starts from the stored settings, so a member that was not given keeps its value: a request
  // with only a mode leaves selectedNodeId as it was.
  auto next = TRY(settings_commands::load_settings(app));
  if (wanted.mode) next.proxyMode = *wanted.mode;
  if (wanted.nodeId) next.selectedNodeId = wanted.nodeId;

  // Applied before the write, so a choice the core refuses never reaches settings.json. Without a
  // connected core this does nothing and the choice is only stored.
  TRY(apply_selection_to_core(app, next));

  auto stored = settings_commands::save_settings(app, std::move(next));
  if (!stored) {
    // The core may already run the new selection: put it back to what settings.json still says.
    auto previous = TRY(settings_commands::load_settings(app));
    (void)apply_selection_to_core(app, previous);
    // The caller gets the write error, even when putting the core back failed too.
    return std::unexpected(std::move(stored.error()));
  }

  // From here on the stored record is used, because saving normalises it and next has been moved
  // away.
  bridge.set_tray_selection(*stored);
  bridge.settingsChanged.notify();
  emit_selection_and_settings(app, *stored);
  tray::refresh_tray(app);
  return selection_payload_from_settings(*stored);
}

// A failed read passes on its own error; only an absent cache becomes NODE_DATA_NOT_READY.
Result<nodeapi::MeResponse> read_cached_account(lib::AppHandle& app) {
  auto cached = TRY(store::read_json<nodeapi::MeResponse>(app, store::kAccountCacheFile));
  if (!cached) return fail("NODE_DATA_NOT_READY", "Node data is not available yet");
  return std::move(*cached);
}

Status ensure_node_selectable(lib::AppHandle& app, std::string_view node_id) {
  auto account = TRY(read_cached_account(app));
  if (nodeapi::find_node(offered_nodes(app, account), node_id)) return {};
  return fail("NODE_NOT_SELECTABLE", "The selected node is unavailable for this account",
              json{{"nodeId", node_id}});
}

// An unset id gives null, which lets apply_selection_to_core fall back to the first offered node.
const nodeapi::NodeDto* find_node_by_id(const std::optional<std::string>& id,
                                        const std::vector<nodeapi::NodeDto>& nodes) {
  return id ? nodeapi::find_node(nodes, *id) : nullptr;
}

Result<nodeapi::NodeDto> require_available_node(const nodeapi::NodeDto* node) {
  if (!node) return fail("NO_AVAILABLE_NODES", "No available nodes can be selected");
  return *node;
}

}  // namespace wexo::commands::selection
