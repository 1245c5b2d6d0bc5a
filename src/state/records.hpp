// Records the backend sends to the page: as event payloads (declared key order, compact) and as channel
// results (generic values, keys sorted).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/error.hpp"
#include "state/user_settings.hpp"

namespace wexo::state {

struct VpnStatus {
  std::string state = "disconnected";  // connected | connecting | reconnecting | disconnected | error
  std::optional<std::string> detail;
  std::optional<std::uint64_t> connectedAtMs;

  json to_value() const;
  std::string write_json() const;
  bool operator==(const VpnStatus&) const = default;
};

struct SelectionPayload {
  std::optional<ProxyMode> mode;  // absent only when decoded from a "selection:set" payload
  std::optional<std::string> nodeId;

  json to_value() const;
  std::string write_json() const;
  bool operator==(const SelectionPayload&) const = default;
};

struct RuntimeProgress {
  std::string state = "idle";  // idle | checking | skipped | downloading | updating | verifying | installing | ready | error
  std::optional<std::uint8_t> progress;
  std::optional<std::string> detail;

  std::string write_json() const;
  bool operator==(const RuntimeProgress&) const = default;
};

struct TrafficSample {
  std::uint64_t uploadTotal = 0;
  std::uint64_t downloadTotal = 0;
  std::uint64_t sampledAtMs = 0;

  json to_value() const;
  bool operator==(const TrafficSample&) const = default;
};

struct TrayNode {
  std::string id;
  std::string name;
  std::optional<std::string> country;
  bool operator==(const TrayNode&) const = default;
};

}  // namespace wexo::state
