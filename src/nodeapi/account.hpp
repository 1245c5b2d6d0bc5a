// The account record: the answer to "info" and, in the same shape, account-cache.json.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace wexo::nodeapi {

struct TrafficQuota {
  std::uint64_t used = 0;
  std::uint64_t total = 0;  // 0: no quota limit
  std::uint64_t remaining = 0;

  bool exhausted() const { return total != 0 && remaining == 0; }
  bool operator==(const TrafficQuota&) const = default;
};

struct GrpcSettings {
  std::optional<std::string> serviceName;
  bool operator==(const GrpcSettings&) const = default;
};

struct RealitySettings {
  std::optional<std::string> target;
  std::vector<std::string> serverNames;
  std::vector<std::string> shortIds;
  bool operator==(const RealitySettings&) const = default;
};

struct NetworkSetting {
  std::optional<std::string> network;
  std::optional<std::string> security;
  std::optional<std::string> path;
  std::optional<GrpcSettings> grpcSettings;
  std::optional<RealitySettings> realitySettings;
  bool operator==(const NetworkSetting&) const = default;
};

struct MeResponse {
  std::string uuid;
  std::int32_t enable = 1;  // enabled exactly when 1
  bool pro = false;
  TrafficQuota traffic;
  std::uint64_t speed_limit = 0;
  std::uint64_t device_limit = 0;
  std::vector<json> nodes;  // raw; decoded into NodeDto at each use
  std::optional<NetworkSetting> networkSetting;

  bool enabled() const { return enable == 1; }

  // The data store's record interface.
  static std::expected<MeResponse, std::string> from_json(std::string_view text);
  std::string write_json_pretty() const;

  bool operator==(const MeResponse&) const = default;
};

// Decoders: one JSON text (whitespace around it allowed) to a record, or the decoding error's text.
std::expected<MeResponse, std::string> parse_me_response(std::string_view text);
std::expected<TrafficQuota, std::string> parse_traffic_quota(std::string_view text);
std::expected<NetworkSetting, std::string> parse_network_setting(std::string_view text);
std::expected<GrpcSettings, std::string> parse_grpc_settings(std::string_view text);
std::expected<RealitySettings, std::string> parse_reality_settings(std::string_view text);

// The same rules on a parsed value.
std::expected<MeResponse, std::string> me_response_from_value(json value);
std::expected<TrafficQuota, std::string> traffic_quota_from_value(const json& value);

// Writers: pretty JSON with a two-space indent, keys in declared order, every key present.
std::string write_me_response_pretty(const MeResponse& record);
std::string write_traffic_quota_pretty(const TrafficQuota& quota);
std::string write_network_setting_pretty(const NetworkSetting& setting);
std::string write_grpc_settings_pretty(const GrpcSettings& settings);
std::string write_reality_settings_pretty(const RealitySettings& settings);

// {used, total, remaining}: as a generic value (replies) and as compact text (event payloads).
json traffic_quota_to_value(const TrafficQuota& quota);
std::string write_traffic_quota_compact(const TrafficQuota& quota);

}  // namespace wexo::nodeapi
