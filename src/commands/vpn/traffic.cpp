/*
 * Takes one traffic reading and stores it; the probed state decides whether the core's control API
 * is asked at all.
 */
#include "commands/vpn/traffic.hpp"

#include "commands/vpn/status.hpp"
#include "control_api/client.hpp"
#include "state/bridge_state.hpp"

namespace wexo::commands::vpn {

Result<state::TrafficSample> get_traffic(lib::AppHandle& app) {
  auto status = TRY(refresh_status(app));

  state::TrafficSample sample;
  if (status.state == "connected") {
    auto totals = TRY(control_api::traffic_totals());
    sample.uploadTotal = totals.uploadTotal;
    sample.downloadTotal = totals.downloadTotal;
  }
  // Stamped after the totals are read, so a slow read does not make the sample look older.
  sample.sampledAtMs = app.clock().now_millis();
  app.state().set_traffic_sample(sample);
  return sample;
}

}  // namespace wexo::commands::vpn
