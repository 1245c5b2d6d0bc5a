/*
 * Keeps the latest installer progress in shared state and announces the same record as an event.
 */
#include "commands/runtime/progress.hpp"

#include "commands/events.hpp"
#include "lib/logging.hpp"
#include "commands/runtime/files.hpp"
#include "state/bridge_state.hpp"

namespace wexo::commands::runtime {

void emit_runtime_progress(lib::AppHandle& app, std::string state, std::optional<std::uint8_t> progress,
                           std::optional<std::string> detail) {
  state::RuntimeProgress record{std::move(state), progress, std::move(detail)};
  // Stored before the emit, so the latest progress can still be read from the state when the event
  // cannot be delivered.
  app.state().lastRuntimeProgress.set(record);
  if (auto sent = app.emit(commands::kRuntimeProgressEvent, record.write_json()); !sent) {
    log::debug(kLogTarget, "[runtime] Failed to emit runtime progress: {}", sent.error());
  }
}

}  // namespace wexo::commands::runtime
