/*
 * Turns state records into JSON and sends them to the pages through emit_event, where a failed
 * emission ends as a log line. Callers therefore cannot tell whether an event was delivered.
 */
#include "commands/events.hpp"

#include "commands/account/payloads.hpp"
#include "lib/logging.hpp"

namespace wexo::commands {

void emit_event(lib::AppHandle& app, std::string_view event, std::string payload_json) {
  if (auto sent = app.emit(event, std::move(payload_json)); !sent) {
    log::warn("wexo_lib::commands", "[events] Failed to emit {}: {}", event, sent.error());
  }
}

void emit_vpn_status(lib::AppHandle& app, const state::VpnStatus& status) {
  emit_event(app, kVpnStatusEvent, status.write_json());
}

void emit_node_list_updated(lib::AppHandle& app, const account::AccountPayload& account) {
  emit_event(app, kNodeListUpdatedEvent, account::write_account_payload_compact(account));
}

state::SelectionPayload selection_payload_from_settings(const state::UserSettings& settings) {
  // The selection is no record of its own here, just two fields of the settings, so both events
  // sent below describe the same state.
  return state::SelectionPayload{settings.proxyMode, settings.selectedNodeId};
}

void emit_selection_and_settings(lib::AppHandle& app, const state::UserSettings& settings) {
  emit_event(app, kSelectionChangeEvent, selection_payload_from_settings(settings).write_json());
  emit_event(app, kSettingsChangeEvent, settings.write_json());
}

// Wall-clock time, which can jump when the system clock is set; unsuited to measuring durations.
std::uint64_t now_millis() { return lib::millis_since_epoch(std::chrono::system_clock::now()); }

}  // namespace wexo::commands
