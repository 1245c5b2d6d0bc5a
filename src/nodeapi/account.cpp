/*
 * Converts the account record and its nested settings between JSON and structs. Reading is driven
 * by constant tables that tie each key to a small reader function; a reader reports failure as
 * text, and an empty text means success. Writing builds ordered trees by hand, so the key order
 * follows the assignments. Nodes take a separate path: the table checks that they form an array,
 * then me_response_from_value moves the raw elements out of the parsed tree.
 */
#include "nodeapi/account.hpp"

#include <limits>

#include "lib/json_strict.hpp"
#include "lib/json_text.hpp"
#include "nodeapi/lenient_bool.hpp"
#include "nodeapi/record_readers.hpp"

namespace wexo::nodeapi {
namespace js = json_strict;

namespace {

// Returns the error text, or an empty string on success; out is written at the very end, so a
// failure leaves it unchanged.
std::string read_i32(const json& v, std::int32_t& out) {
  std::int64_t wide = 0;
  // Unsigned values are tested first because is_number_integer is true for them as well. Read as a
  // signed 64-bit number, 18446744073709551615 would become -1 and pass the range check below.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return "invalid value: " + js::describe(v) + ", expected i32";
    }
    wide = static_cast<std::int64_t>(v.get<std::uint64_t>());
  } else if (v.is_number_integer()) {
    wide = v.get<std::int64_t>();
  } else {
    // Fractions end here too: 1.0 is a float in the parsed tree and is refused although its value
    // is whole.
    return js::invalid_type(v, "i32");
  }
  if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
    return "invalid value: " + js::describe(v) + ", expected i32";
  }
  out = static_cast<std::int32_t>(wide);
  return {};
}

// Nested records: the decoded value or none for null, through the record's own table.
template <class T>
std::string read_nested(const js::Record<T>& record, const json& v, T& out) {
  // Decoding goes into a separate value, so out keeps its old content when the nested record is
  // bad.
  auto decoded = js::decode(record, v);
  if (!decoded) return decoded.error();
  out = std::move(*decoded);
  return {};
}
// Null clears the member, while a bad value returns the error and leaves the member as it was. The
// writers put null for a missing nested record, so it reads back as missing.
template <class T>
std::string read_nested_optional(const js::Record<T>& record, const json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  auto err = read_nested(record, v, value);
  if (err.empty()) out = std::move(value);
  return err;
}

// The key strings are the names on the wire, and each lambda fills the one member that belongs to
// its key. A renamed struct member therefore does not change the format, but a changed string
// does.
constexpr js::Field<TrafficQuota> kTrafficFields[] = {
    {"used", false, [](const json& v, TrafficQuota& q) { return js::read_u64(v, q.used); }},
    {"total", false, [](const json& v, TrafficQuota& q) { return js::read_u64(v, q.total); }},
    {"remaining", false, [](const json& v, TrafficQuota& q) { return js::read_u64(v, q.remaining); }},
};
constexpr js::Record<TrafficQuota> kTrafficRecord{"struct TrafficQuota", kTrafficFields, 0};

constexpr js::Field<GrpcSettings> kGrpcFields[] = {
    {"serviceName", false, [](const json& v, GrpcSettings& g) { return js::read_optional_string(v, g.serviceName); }},
};
constexpr js::Record<GrpcSettings> kGrpcRecord{"struct GrpcSettings", kGrpcFields, 1};

constexpr js::Field<RealitySettings> kRealityFields[] = {
    {"target", false, [](const json& v, RealitySettings& r) { return js::read_optional_string(v, r.target); }},
    {"serverNames", false, [](const json& v, RealitySettings& r) { return read_string_list(v, r.serverNames); }},
    {"shortIds", false, [](const json& v, RealitySettings& r) { return read_string_list(v, r.shortIds); }},
};
constexpr js::Record<RealitySettings> kRealityRecord{"struct RealitySettings", kRealityFields, 1};

// The two nested settings go through the records defined above, which must come first because
// these readers refer to them.
constexpr js::Field<NetworkSetting> kNetworkFields[] = {
    {"network", false, [](const json& v, NetworkSetting& n) { return js::read_optional_string(v, n.network); }},
    {"security", false, [](const json& v, NetworkSetting& n) { return js::read_optional_string(v, n.security); }},
    {"path", false, [](const json& v, NetworkSetting& n) { return js::read_optional_string(v, n.path); }},
    {"grpcSettings", false,
     [](const json& v, NetworkSetting& n) { return read_nested_optional(kGrpcRecord, v, n.grpcSettings); }},
    {"realitySettings", false,
     [](const json& v, NetworkSetting& n) { return read_nested_optional(kRealityRecord, v, n.realitySettings); }},
};
constexpr js::Record<NetworkSetting> kNetworkRecord{"struct NetworkSetting", kNetworkFields, 5};

// Index of nodes in kMeFields, counted from zero: uuid, enable, pro, traffic, speed_limit and
// device_limit take 0 to 5. It is needed when the record arrives as an array, where fields are
// found by position.
constexpr std::size_t kNodesPosition = 6;
// The order of the entries matters for the array form, so a new field shifts the ones after it.
// The reader for pro returns no error for whatever value it meets, unlike its neighbours.
constexpr js::Field<MeResponse> kMeFields[] = {
    {"uuid", true, [](const json& v, MeResponse& m) { return js::read_string(v, m.uuid); }},
    {"enable", false, [](const json& v, MeResponse& m) { return read_i32(v, m.enable); }},
    {"pro", false, [](const json& v, MeResponse& m) { m.pro = lenient_bool_from_value(v); return std::string(); }},
    {"traffic", true, [](const json& v, MeResponse& m) { return read_nested(kTrafficRecord, v, m.traffic); }},
    {"speed_limit", false, [](const json& v, MeResponse& m) { return js::read_u64(v, m.speed_limit); }},
    {"device_limit", false, [](const json& v, MeResponse& m) { return js::read_u64(v, m.device_limit); }},
    // Only checked here; the elements are moved out of the parsed tree afterwards instead of copied.
    {"nodes", false,
     [](const json& v, MeResponse&) { return v.is_array() ? std::string() : js::invalid_type(v, "a sequence"); }},
    {"networkSetting", false,
     [](const json& v, MeResponse& m) { return read_nested_optional(kNetworkRecord, v, m.networkSetting); }},
};
constexpr js::Record<MeResponse> kMeRecord{"struct MeResponse", kMeFields, std::size(kMeFields)};
// Stops the build if a field is added or moved so that the constant no longer points at nodes.
static_assert(kMeFields[kNodesPosition].name == "nodes");

template <class T>
std::expected<T, std::string> parse_text(const js::Record<T>& record, std::string_view text) {
  return js::decode_text(record, text);
}

// Raw values (sorted keys) inside a record written in declared order.
ordered_json to_ordered(const json& v) {
  // Copies the tree recursively. Signed, unsigned and floating numbers have separate cases so that
  // a large 64-bit integer keeps its exact value; kinds not listed become null.
  switch (v.type()) {
    case json::value_t::object: {
      ordered_json out = ordered_json::object();
      for (const auto& [k, child] : v.items()) out[k] = to_ordered(child);
      return out;
    }
    case json::value_t::array: {
      ordered_json out = ordered_json::array();
      for (const auto& child : v) out.push_back(to_ordered(child));
      return out;
    }
    case json::value_t::string: return v.get_ref<const std::string&>();
    case json::value_t::boolean: return v.get<bool>();
    case json::value_t::number_integer: return v.get<std::int64_t>();
    case json::value_t::number_unsigned: return v.get<std::uint64_t>();
    case json::value_t::number_float: return v.get<double>();
    default: return nullptr;
  }
}

// A missing text is written as null rather than dropped, which keeps the key in the output.
ordered_json opt_text(const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(nullptr); }

// The tree type decides the key order: ordered_json keeps used, total, remaining as assigned,
// while plain json sorts them into remaining, total, used.
template <class J>
J traffic_value(const TrafficQuota& q) {
  J out = J::object();
  out["used"] = q.used;
  out["total"] = q.total;
  out["remaining"] = q.remaining;
  return out;
}

ordered_json grpc_value(const GrpcSettings& g) { return ordered_json{{"serviceName", opt_text(g.serviceName)}}; }

// The lists are written even when empty, as [], whereas a missing target becomes null.
ordered_json reality_value(const RealitySettings& r) {
  ordered_json out = ordered_json::object();
  out["target"] = opt_text(r.target);
  out["serverNames"] = r.serverNames;
  out["shortIds"] = r.shortIds;
  return out;
}

ordered_json network_value(const NetworkSetting& n) {
  ordered_json out = ordered_json::object();
  out["network"] = opt_text(n.network);
  out["security"] = opt_text(n.security);
  out["path"] = opt_text(n.path);
  out["grpcSettings"] = n.grpcSettings ? grpc_value(*n.grpcSettings) : ordered_json(nullptr);
  out["realitySettings"] = n.realitySettings ? reality_value(*n.realitySettings) : ordered_json(nullptr);
  return out;
}

using json_text::pretty;

}  // namespace

// Takes the tree by value so that the node elements can be moved out of it. The decode has to come
// first: it reads the nodes while they are still in place and proves they are an array.
std::expected<MeResponse, std::string> me_response_from_value(json value) {
  auto record = js::decode(kMeRecord, value);
  if (!record) return record;
  // Stays null when the key is absent or the array form is too short, and the record then keeps
  // its empty node list.
  json* nodes = nullptr;
  if (value.is_object()) {
    if (auto it = value.find("nodes"); it != value.end()) nodes = &*it;
  } else if (value.size() > kNodesPosition) {
    // Array form: seven or more elements are needed before index 6 exists.
    nodes = &value[kNodesPosition];
  }
  if (nodes) {
    // get_ref throws on another type; the nodes reader in kMeFields has already turned such input
    // into a decoding error.
    auto& raw = nodes->get_ref<json::array_t&>();
    record->nodes.reserve(raw.size());
    for (auto& node : raw) {
      // Done before the move, while the element still holds its content.
      js::forget_repeated_keys(node);  // a repeated key keeps its last value
      record->nodes.push_back(std::move(node));
    }
  }
  return record;
}

// A syntax error returns from TRY, so the decoder sees complete JSON and both kinds of failure
// reach the caller as text.
std::expected<MeResponse, std::string> parse_me_response(std::string_view text) {
  auto value = TRY(js::parse(text));
  return me_response_from_value(std::move(value));
}

std::expected<MeResponse, std::string> MeResponse::from_json(std::string_view text) { return parse_me_response(text); }

std::expected<TrafficQuota, std::string> traffic_quota_from_value(const json& value) {
  return js::decode(kTrafficRecord, value);
}

std::expected<TrafficQuota, std::string> parse_traffic_quota(std::string_view text) {
  return parse_text(kTrafficRecord, text);
}
std::expected<NetworkSetting, std::string> parse_network_setting(std::string_view text) {
  return parse_text(kNetworkRecord, text);
}
std::expected<GrpcSettings, std::string> parse_grpc_settings(std::string_view text) {
  return parse_text(kGrpcRecord, text);
}
std::expected<RealitySettings, std::string> parse_reality_settings(std::string_view text) {
  return parse_text(kRealityRecord, text);
}

// The assignments set the key order of the output, so moving a line changes the written text.
std::string write_me_response_pretty(const MeResponse& m) {
  ordered_json out = ordered_json::object();
  out["uuid"] = m.uuid;
  out["enable"] = m.enable;
  out["pro"] = m.pro;
  out["traffic"] = traffic_value<ordered_json>(m.traffic);
  out["speed_limit"] = m.speed_limit;
  out["device_limit"] = m.device_limit;
  ordered_json nodes = ordered_json::array();
  // The raw nodes keep sorted keys, since their declared order is not known at this level.
  for (const auto& node : m.nodes) nodes.push_back(to_ordered(node));
  out["nodes"] = std::move(nodes);
  out["networkSetting"] = m.networkSetting ? network_value(*m.networkSetting) : ordered_json(nullptr);
  return pretty(out);
}

// Forwards to the free function, so the data store and direct callers get identical text.
std::string MeResponse::write_json_pretty() const { return write_me_response_pretty(*this); }

std::string write_traffic_quota_pretty(const TrafficQuota& q) { return pretty(traffic_value<ordered_json>(q)); }
std::string write_network_setting_pretty(const NetworkSetting& n) { return pretty(network_value(n)); }
std::string write_grpc_settings_pretty(const GrpcSettings& g) { return pretty(grpc_value(g)); }
std::string write_reality_settings_pretty(const RealitySettings& r) { return pretty(reality_value(r)); }

json traffic_quota_to_value(const TrafficQuota& q) { return traffic_value<json>(q); }

// Goes through the ordered tree to fix the key order: a quota of 3 with 1 used and 2 remaining
// gives {"used":1,"total":3,"remaining":2}.
std::string write_traffic_quota_compact(const TrafficQuota& q) {
  return json_text::compact(traffic_value<ordered_json>(q));
}

}  // namespace wexo::nodeapi
