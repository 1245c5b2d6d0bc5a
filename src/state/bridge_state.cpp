/*
 * Keeps the VPN status, the traffic sample and the tray values. Status writes happen under
 * vpnStatusMutex_ and raise vpnStatusRevision_, so an observer can take observation_start(), look
 * without the lock, and have its result dropped by store_observed_vpn_status() if anything changed
 * meanwhile. Sinks run with that mutex held, so they see statuses in the order they were written.
 */
#include "state/bridge_state.hpp"

#include "state/user_settings.hpp"

namespace wexo::state {

BridgeState::BridgeState(lib::Clock& clock) : clock_(clock) {
  trayLocale.set(system_locale());
  trafficSample_.sampledAtMs = clock_.now_millis();
}

void BridgeState::set_tray_selection(const UserSettings& settings) {
  trayMode.set("mode." + std::string(to_text(settings.proxyMode)));
  traySelectedNodeId.set(settings.selectedNodeId);
  trayLocale.set(settings.locale ? *settings.locale : system_locale());
}

void BridgeState::set_vpn_status(std::string state, std::optional<std::string> detail, const VpnStatusSink& then) {
  std::lock_guard lock(vpnStatusMutex_);
  const bool connected = state == "connected";
  // Each "connected" stamps the time anew; a state not named here, such as "connecting", keeps the
  // earlier time.
  if (connected) {
    vpnStatus_.connectedAtMs = clock_.now_millis();
  } else if (state == "disconnected" || state == "error") {
    vpnStatus_.connectedAtMs.reset();
  }
  vpnStatus_.state = std::move(state);
  vpnStatus_.detail = std::move(detail);
  ++vpnStatusRevision_;
  if (!connected) {
    // Taken inside the status lock: code that needs both must keep this order, or two threads can
    // deadlock.
    std::lock_guard traffic(trafficMutex_);
    trafficSample_ = TrafficSample{0, 0, clock_.now_millis()};
  }
  if (then) then(vpnStatus_);
}

// Takes the status whole, connectedAtMs included, and leaves the traffic sample alone.
void BridgeState::store_vpn_status(VpnStatus status, const VpnStatusSink& then) {
  std::lock_guard lock(vpnStatusMutex_);
  vpnStatus_ = std::move(status);
  ++vpnStatusRevision_;
  if (then) then(vpnStatus_);
}

BridgeState::StatusOwner::StatusOwner(BridgeState& state) : state_(state) {
  std::lock_guard status(state_.vpnStatusMutex_);
  ++state_.vpnStatusOwners_;
  // Outdates observations already under way: one begun at revision 7 is refused after an owner
  // came and went (8, then 9), although the owner count is 0 again.
  ++state_.vpnStatusRevision_;
}

BridgeState::StatusOwner::~StatusOwner() {
  std::lock_guard status(state_.vpnStatusMutex_);
  --state_.vpnStatusOwners_;
  ++state_.vpnStatusRevision_;
}

std::optional<std::uint64_t> BridgeState::observation_start() const {
  std::lock_guard lock(vpnStatusMutex_);
  if (vpnStatusOwners_ > 0) return std::nullopt;
  return vpnStatusRevision_;
}

bool BridgeState::store_observed_vpn_status(VpnStatus status, std::uint64_t since, const VpnStatusSink& then) {
  std::lock_guard lock(vpnStatusMutex_);
  if (vpnStatusOwners_ > 0 || vpnStatusRevision_ != since) return false;
  vpnStatus_ = std::move(status);
  ++vpnStatusRevision_;
  if (then) then(vpnStatus_);
  return true;
}

VpnStatus BridgeState::vpn_status() const {
  std::lock_guard lock(vpnStatusMutex_);
  return vpnStatus_;
}

VpnStatus BridgeState::vpn_status(const VpnStatusSink& then) const {
  std::lock_guard lock(vpnStatusMutex_);
  then(vpnStatus_);
  return vpnStatus_;
}

void BridgeState::set_vpn_active(bool active) {
  vpnActive.exchange(active);
  if (!active) set_traffic_sample(TrafficSample{0, 0, clock_.now_millis()});
}

TrafficSample BridgeState::traffic_sample() const {
  std::lock_guard lock(trafficMutex_);
  return trafficSample_;
}

void BridgeState::set_traffic_sample(TrafficSample sample) {
  std::lock_guard lock(trafficMutex_);
  trafficSample_ = sample;
}

void BridgeState::set_tray_nodes(std::vector<TrayNode> nodes) { trayNodes.set(std::move(nodes)); }

}  // namespace wexo::state
