// One proxy node of the account service, decoded from the raw values an account record keeps, and the
// decimal text under which the rest of the program carries a node id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace wexo::nodeapi {

struct NodeZone {
  std::vector<std::string> free;  // empty: the node is for pro accounts
  std::vector<std::string> pro;

  bool operator==(const NodeZone&) const = default;
};

// Field order is the order of the array form (positions 0 to 18).
struct NodeDto {
  std::int64_t node_id = 0;
  std::string node_name;
  std::string node_type;
  std::string connect_add;
  std::uint16_t node_port = 0;
  std::optional<std::string> connect_port;  // a port or a range that can replace node_port
  std::optional<std::string> method;
  std::optional<std::string> tls;
  std::optional<std::string> encryption;
  std::optional<std::string> network;
  std::optional<std::string> sni_host;
  std::int64_t alter_id = 0;
  std::optional<std::string> country;
  std::optional<std::string> city;
  std::optional<std::string> sponsor;
  std::optional<std::string> sponsor_link;
  bool pro_node = false;
  std::optional<NodeZone> zone;
  bool available = true;

  // The node id as carried everywhere else: "-" for negatives, no leading zeros.
  std::string id_text() const;

  bool operator==(const NodeDto&) const = default;
};

inline constexpr std::size_t kNodeDtoFieldCount = 19;

std::string node_id_text(std::int64_t node_id);

// A key's position in the array form, or nullopt for keys the record does not know (they are skipped).
std::optional<std::size_t> node_dto_field_index(std::string_view key);

// Object form, or an array of 18 or 19 values (a missing `available` is true). Errors are texts without a
// position: "missing field `node_port`", "invalid length 17, expected struct NodeDto with 19 elements", ...
std::expected<NodeDto, std::string> node_dto_from_value(json value);
std::expected<NodeZone, std::string> node_zone_from_value(const json& value);

// Decodes a copy of one raw node; a node that does not decode is logged as a warning and dropped.
std::optional<NodeDto> parse_node_or_skip(const json& raw);

// The parsed nodes: every raw node that decodes, in order.
std::vector<NodeDto> parse_nodes(const std::vector<json>& raw_nodes);

// The first node whose id text equals `id` byte for byte (no trimming, no numeric reading).
const NodeDto* find_node(std::span<const NodeDto> nodes, std::string_view id);

}  // namespace wexo::nodeapi
