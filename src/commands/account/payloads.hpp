// The account and node records the page gets, built from the service's records each time they are sent:
// as channel results (generic values, keys sorted) and as event payloads (compact, declared key order).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "nodeapi/account.hpp"
#include "nodeapi/node.hpp"

namespace wexo::commands::account {

struct NodePayload {
  std::string id;
  std::string name;
  std::string nodeType;
  std::optional<std::string> country;
  std::optional<std::string> city;
  std::optional<std::string> sponsor;
  std::optional<std::string> sponsorUrl;  // https addresses only
  bool proOnly = false;
  bool available = true;
  // The configuration lists the node for this account (selection::configured_nodes): only such a node can
  // be chosen. False for nodes of another tier too.
  bool selectable = false;

  bool operator==(const NodePayload&) const = default;
};

struct AccountPayload {
  std::string uuid;
  bool enabled = false;
  bool isPro = false;
  nodeapi::TrafficQuota traffic;
  std::uint64_t speedLimit = 0;
  std::uint64_t deviceLimit = 0;
  std::vector<NodePayload> nodes;  // every node that parses, not tier-filtered

  bool operator==(const AccountPayload&) const = default;
};

NodePayload node_payload_from_dto(const nodeapi::NodeDto& node, bool selectable);
AccountPayload account_payload_from_me(const nodeapi::MeResponse& account);
// The same from the account's nodes already parsed and whether the configuration lists each.
AccountPayload account_payload_from_me(const nodeapi::MeResponse& account, std::span<const nodeapi::NodeDto> parsed,
                                       const std::vector<bool>& listed);

// The payload the page gets: every node of the account, selectable when it is offered now
// (selection::offered_nodes); while the running configuration's nodes are offered, a node it lists is
// shown as it lists it, and those the account no longer lists follow, selectable until the core stops.
AccountPayload account_payload(lib::AppHandle& app, const nodeapi::MeResponse& account);

json node_payload_to_value(const NodePayload& node);
json account_payload_to_value(const AccountPayload& account);
std::string write_node_payload_compact(const NodePayload& node);
std::string write_account_payload_compact(const AccountPayload& account);

// "account:getInfo": the cached account, null when none is cached.
Result<json> get_account_info(lib::AppHandle& app, const json& payload);
// "node:list": the cached account's nodes, [] when none is cached.
Result<json> list_nodes(lib::AppHandle& app, const json& payload);

}  // namespace wexo::commands::account
