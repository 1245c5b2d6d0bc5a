// The one shared backend object: operation locks, the last VPN status and traffic sample, the fields the
// tray is drawn from, and process-wide flags.
//
// Lock order for the operation locks: runtimeEnsureLock -> vpnOperationLock -> accountLock -> settingsLock.
// Value locks are leaves, held only to copy or replace a value (set_vpn_status takes trafficSample inside
// vpnStatus; nothing takes them the other way round).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "lib/notify.hpp"
#include "state/account_order.hpp"
#include "state/records.hpp"
#include "state/user_settings.hpp"

namespace wexo::state {

// A value behind its own leaf mutex.
template <class T>
class Guarded {
 public:
  explicit Guarded(T initial = T{}) : value_(std::move(initial)) {}
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T v) {
    std::lock_guard lock(mutex_);
    value_ = std::move(v);
  }
  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

class BridgeState {
 public:
  explicit BridgeState(lib::Clock& clock);
  BridgeState(const BridgeState&) = delete;
  BridgeState& operator=(const BridgeState&) = delete;

  // Operation locks, held across blocking work.
  std::mutex runtimeEnsureLock;
  std::mutex vpnOperationLock;
  std::mutex accountLock;
  std::mutex settingsLock;

  // Receives the stored status while its lock is still held. Whoever emits the status does it there, so
  // the events leave in the order the records were stored (commands::vpn::publish_status and its siblings).
  using VpnStatusSink = std::function<void(const VpnStatus&)>;

  // Stores a state: "connected" stamps connectedAtMs (every time), "disconnected"/"error" clear it, and every
  // state but "connected" resets the traffic sample.
  void set_vpn_status(std::string state, std::optional<std::string> detail, const VpnStatusSink& then = nullptr);
  // Stores a probed status whole.
  void store_vpn_status(VpnStatus status, const VpnStatusSink& then = nullptr);
  VpnStatus vpn_status() const;
  // Hands the stored status to `then` under the lock and returns a copy.
  VpnStatus vpn_status(const VpnStatusSink& then) const;

  // While one lives, the stored status is its owner's: a status probe outside it stores nothing (below), so
  // the state the owner publishes is not replaced by an older reading. Every VpnOperation holds one, and so
  // does a watchdog recovery from its "reconnecting" to its last event, pauses included.
  class StatusOwner {
   public:
    explicit StatusOwner(BridgeState& state);
    ~StatusOwner();
    StatusOwner(const StatusOwner&) = delete;
    StatusOwner& operator=(const StatusOwner&) = delete;

   private:
    BridgeState& state_;
  };

  // An operation on the VPN (a start, a stop, a recovery step, the installer's stop): vpnOperationLock held,
  // and the status owned, for its whole run.
  class VpnOperation {
   public:
    explicit VpnOperation(BridgeState& state) : lock_(state.vpnOperationLock), owner_(state) {}

   private:
    std::lock_guard<std::mutex> lock_;
    StatusOwner owner_;
  };

  // A status probe outside an owner stores its answer only while it is the newest thing known: no owner
  // lives, and since the probe began none has lived and nothing was stored. observation_start marks that
  // beginning (none while an owner lives); store_observed_vpn_status stores the answer (and hands it to
  // `then`) when the mark still holds, and says whether it did.
  std::optional<std::uint64_t> observation_start() const;
  bool store_observed_vpn_status(VpnStatus status, std::uint64_t since, const VpnStatusSink& then = nullptr);

  void set_vpn_active(bool active);

  TrafficSample traffic_sample() const;
  void set_traffic_sample(TrafficSample sample);

  // Tray fields.
  Guarded<std::string> trayMode{"mode.smart"};
  Guarded<std::string> trayLocale;
  Guarded<std::vector<TrayNode>> trayNodes;
  Guarded<std::optional<std::string>> traySelectedNodeId;
  std::mutex trayRefresh;

  void set_tray_nodes(std::vector<TrayNode> nodes);
  void set_tray_selection(const UserSettings& settings);

  Guarded<RuntimeProgress> lastRuntimeProgress;

  std::atomic<std::uint64_t> mainWindowFitGeneration{0};
  lib::Notify settingsChanged;

  // When the stored key and account were asked for; accountLock guards what it stores.
  AccountOrder accountOrder;

  // Whether the nodes offered are those of the configuration config.yaml holds (the core may run it) rather
  // than the cached account's. Changed only with the nodes published from it (commands::account::offer_nodes);
  // true until a flow has judged: a core may run on from an earlier run of the program.
  std::atomic<bool> runningNodesOffered{true};

  std::atomic<bool> vpnActive{false};
  std::atomic<bool> vpnDesired{false};
  // Starts and stops asked for by the user or the exit path (not the watchdog's own steps), counted under
  // vpnOperationLock: a recovery gives up only when none came since it began.
  std::atomic<std::uint64_t> vpnRequests{0};
  std::atomic<bool> vpnRecovering{false};
  std::atomic<bool> trayToggleBusy{false};
  std::atomic<bool> quitting{false};
  std::atomic<bool> mainWindowCreating{false};

  // Stops the long-lived loops (scheduled refresh, watchdog) when the process winds down.
  std::stop_source shutdown;

 private:
  lib::Clock& clock_;
  mutable std::mutex vpnStatusMutex_;
  VpnStatus vpnStatus_;
  // Under vpnStatusMutex_: moves on at every store and as every StatusOwner begins and ends.
  std::uint64_t vpnStatusRevision_ = 0;
  int vpnStatusOwners_ = 0;
  mutable std::mutex trafficMutex_;
  TrafficSample trafficSample_;
};

}  // namespace wexo::state
