/*
 * Adapts the typed VPN operations to the JSON results the dispatcher expects, adding no logic or
 * locking of its own.
 */
#include "commands/vpn/channels.hpp"

#include "commands/vpn/start.hpp"
#include "commands/vpn/status.hpp"
#include "commands/vpn/stop.hpp"
#include "commands/vpn/toggle.hpp"
#include "commands/vpn/traffic.hpp"

namespace wexo::commands::vpn {
namespace {

// TRY returns an error unchanged, so its code and details reach the dispatcher; only a success is
// converted, which requires T to have to_value().
template <class T>
Result<json> as_value(Result<T> result) {
  return TRY(std::move(result)).to_value();
}

}  // namespace

Result<json> start_channel(lib::AppHandle& app, const json&) { return as_value(start(app)); }
Result<json> stop_channel(lib::AppHandle& app, const json&) { return as_value(stop(app)); }
Result<json> toggle_channel(lib::AppHandle& app, const json&) { return as_value(toggle(app)); }
Result<json> status_channel(lib::AppHandle& app, const json&) { return as_value(refresh_and_emit_status(app)); }
Result<json> traffic_channel(lib::AppHandle& app, const json&) { return as_value(get_traffic(app)); }

}  // namespace wexo::commands::vpn
