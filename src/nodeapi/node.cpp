/*
 * Decodes nodes through one field table that serves both the object form and the array form. Raw
 * values pass from parse_nodes through parse_node_or_skip to node_dto_from_value, and a bad node
 * costs only itself, not the list. Nested zones take the same route with their own table, and
 * their error text becomes the node's.
 */
#include "nodeapi/node.hpp"

#include "lib/json_strict.hpp"
#include "lib/logging.hpp"
#include "nodeapi/lenient_bool.hpp"
#include "nodeapi/record_readers.hpp"

namespace wexo::nodeapi {
namespace js = json_strict;

namespace {

constexpr js::Field<NodeZone> kZoneFields[] = {
    {"free", false, [](const json& v, NodeZone& z) { return read_string_list(v, z.free); }},
    {"pro", false, [](const json& v, NodeZone& z) { return read_string_list(v, z.pro); }},
};
constexpr js::Record<NodeZone> kZoneRecord{"struct NodeZone", kZoneFields, 0};

// Null means no zone. Any other value must decode as a zone, and a failure rejects the whole node.
std::string read_zone(const json& v, NodeDto& n) {
  if (v.is_null()) {
    n.zone.reset();
    return {};
  }
  auto zone = node_zone_from_value(v);
  if (!zone) return zone.error();
  n.zone = std::move(*zone);
  return {};
}

// A number outside the range is reported as an invalid value, any other kind as an invalid type.
std::string read_port(const json& v, std::uint16_t& out) {
  std::uint64_t wide = 0;
  // The unsigned test must come first, since is_number_integer is also true for unsigned values.
  // Parsed text reaches the second branch when it is negative, such as -1.
  if (v.is_number_unsigned()) {
    wide = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    return "invalid value: " + js::describe(v) + ", expected u16";
  } else {
    return js::invalid_type(v, "u16");
  }
  // Checked before the narrowing cast, which would turn 65536 into port 0.
  if (wide > 65535) return "invalid value: " + js::describe(v) + ", expected u16";
  out = static_cast<std::uint16_t>(wide);
  return {};
}

#define WEXO_OPT_TEXT(key) \
  {#key, false, [](const json& v, NodeDto& n) { return js::read_optional_string(v, n.key); }}

// The order here is the wire order of the array form and the index node_dto_field_index returns,
// so moving a row changes how arrays are read. The two lenient flags never fail: a missing
// available keeps its default of true, while an explicit null reads as false.
constexpr js::Field<NodeDto> kNodeFields[] = {
    {"node_id", true, [](const json& v, NodeDto& n) { return js::read_i64(v, n.node_id); }},
    {"node_name", true, [](const json& v, NodeDto& n) { return js::read_string(v, n.node_name); }},
    {"node_type", true, [](const json& v, NodeDto& n) { return js::read_string(v, n.node_type); }},
    {"connect_add", true, [](const json& v, NodeDto& n) { return js::read_string(v, n.connect_add); }},
    {"node_port", true, [](const json& v, NodeDto& n) { return read_port(v, n.node_port); }},
    WEXO_OPT_TEXT(connect_port),
    WEXO_OPT_TEXT(method),
    WEXO_OPT_TEXT(tls),
    WEXO_OPT_TEXT(encryption),
    WEXO_OPT_TEXT(network),
    WEXO_OPT_TEXT(sni_host),
    {"alter_id", false, [](const json& v, NodeDto& n) { return js::read_i64(v, n.alter_id); }},
    WEXO_OPT_TEXT(country),
    WEXO_OPT_TEXT(city),
    WEXO_OPT_TEXT(sponsor),
    WEXO_OPT_TEXT(sponsor_link),
    {"pro_node", false, [](const json& v, NodeDto& n) { n.pro_node = lenient_bool_from_value(v); return std::string(); }},
    {"zone", false, read_zone},
    {"available", false, [](const json& v, NodeDto& n) { n.available = lenient_bool_from_value(v); return std::string(); }},
};
#undef WEXO_OPT_TEXT
// Ties the table to the published count, from which the shortest array length is derived: 19 - 1 =
// 18.
static_assert(std::size(kNodeFields) == kNodeDtoFieldCount);

// Only `available`, the last field, may be left off the array form.
constexpr js::Record<NodeDto> kNodeRecord{"struct NodeDto", kNodeFields, kNodeDtoFieldCount - 1};

}  // namespace

std::string node_id_text(std::int64_t node_id) { return std::to_string(node_id); }

std::string NodeDto::id_text() const { return node_id_text(node_id); }

std::optional<std::size_t> node_dto_field_index(std::string_view key) {
  for (std::size_t i = 0; i < std::size(kNodeFields); ++i) {
    if (kNodeFields[i].name == key) return i;
  }
  return std::nullopt;
}

std::expected<NodeZone, std::string> node_zone_from_value(const json& value) {
  return js::decode(kZoneRecord, value);
}

std::expected<NodeDto, std::string> node_dto_from_value(json value) {
  return js::decode(kNodeRecord, value);
}

// The warning carries the decoder's error text, not the node's content.
std::optional<NodeDto> parse_node_or_skip(const json& raw) {
  auto node = node_dto_from_value(raw);
  if (node) return std::move(*node);
  log::warn("wexo_lib::nodeapi", "[nodeapi] Skipping malformed node: {}", node.error());
  return std::nullopt;
}

std::vector<NodeDto> parse_nodes(const std::vector<json>& raw_nodes) {
  std::vector<NodeDto> nodes;
  nodes.reserve(raw_nodes.size());
  for (const auto& raw : raw_nodes) {
    if (auto node = parse_node_or_skip(raw)) nodes.push_back(std::move(*node));
  }
  return nodes;
}

// Compares texts, so "07" does not find node 7. The pointer refers into the caller's storage and
// lasts only as long as that does.
const NodeDto* find_node(std::span<const NodeDto> nodes, std::string_view id) {
  for (const auto& node : nodes) {
    if (node.id_text() == id) return &node;
  }
  return nullptr;
}

}  // namespace wexo::nodeapi
