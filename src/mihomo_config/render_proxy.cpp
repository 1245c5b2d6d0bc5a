/*
 * Turns an account node into a proxy entry by checking its common fields, choosing a port and then
 * adding the keys its protocol needs. render_proxy drives this: it hands the entry to
 * insert_type_keys, which uses insert_tls and insert_transport for the parts that several
 * protocols share. A node that lacks something essential yields nothing instead of an error. The
 * set of used names is shared between calls and is changed at the very end, once the entry is
 * complete.
 */
#include "mihomo_config/render_proxy.hpp"

#include <random>

#include "lib/ascii.hpp"
#include "lib/unicode.hpp"
#include "mihomo_config/helpers.hpp"
#include "mihomo_config/names.hpp"

namespace wexo::mihomo_config {
namespace {

// Digits with an optional leading "+", at most 65535; leading zeros allowed. Not trimmed.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  // One sign is dropped, so "+0443" gives 443, while "+" is empty and "++80" stops at the second
  // sign. Zero passes here, and proxy_port turns it down.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps value at 65535 or less before the next step, which can then
    // reach 655359 at most. A text of any length therefore cannot overflow 32 bits.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::uint16_t random_port(std::uint16_t low, std::uint16_t high) {
  // Each thread seeds its own generator on first use, so concurrent calls share no state and need
  // no lock. Both bounds can be drawn.
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<std::uint16_t>(std::uniform_int_distribution<std::uint32_t>(low, high)(gen));
}


bool is_set(const std::optional<std::string>& text) { return non_empty_trimmed(text).has_value(); }

// `tls` true and `servername`, when the node's tls is set.
void insert_tls(json& entry, const nodeapi::NodeDto& node) {
  // Presence decides, not the wording of the text. Without it the server name is left out too.
  if (!is_set(node.tls)) return;
  entry["tls"] = true;
  insert_optional_str(entry, "servername", node.sni_host);
}

// Fills the keys of the entry's type; false when the node cannot be rendered.
bool insert_type_keys(json& entry, std::string_view type, const nodeapi::NodeDto& node, const ConfigInput& input) {
  const std::string_view uuid = input.uuid;
  if (type == "ss") {
    const auto method = non_empty_trimmed(node.method);
    // Ciphers of the 2022 family expect a Base64 key of fixed length as password. The password
    // here is the account uuid, so such a node is skipped.
    if (!method || method->starts_with("2022")) return false;
    insert_str(entry, "cipher", *method);
    insert_password_udp(entry, uuid);
    return true;
  }
  if (type == "tuic") {
    insert_str(entry, "uuid", uuid);
    insert_str(entry, "password", uuid);
    insert_str(entry, "congestion-controller", non_empty_trimmed(node.encryption).value_or("bbr"));
    insert_str(entry, "udp-relay-mode", "native");
    entry["alpn"] = json::array({"h3"});
    insert_optional_str(entry, "sni", node.sni_host);
    return true;
  }
  if (type == "vmess") {
    insert_str(entry, "uuid", uuid);
    entry["alterId"] = node.alter_id;
    insert_str(entry, "cipher", "auto");
    entry["udp"] = true;
    insert_tls(entry, node);
    insert_transport(entry, node, input, false);
    return true;
  }
  if (type == "vless") {
    // Reality nodes carry their public key in the method field. They are handled before plain TLS,
    // and one without a key is rejected because no client could complete the handshake.
    if (node.tls && is_reality(*node.tls)) {
      const auto public_key = non_empty_trimmed(node.method);
      if (!public_key) return false;
      insert_str(entry, "uuid", uuid);
      entry["udp"] = true;
      entry["tls"] = true;
      // The vision flow works on a plain TCP stream, so a node with another network, or none, gets
      // no flow key.
      if (node.network && *node.network == "tcp") insert_str(entry, "flow", "xtls-rprx-vision");
      insert_str(entry, "client-fingerprint", "chrome");
      // The node's own name comes first, then the first non-empty one from the account's reality
      // settings. If neither exists the key is omitted.
      auto server_name = non_empty_trimmed(node.sni_host);
      if (!server_name && input.reality) server_name = first_non_empty(input.reality->serverNames);
      if (server_name) insert_str(entry, "servername", *server_name);
      json opts = json::object();
      insert_str(opts, "public-key", *public_key);
      if (input.reality) {
        if (auto short_id = first_non_empty(input.reality->shortIds)) insert_str(opts, "short-id", *short_id);
      }
      entry["reality-opts"] = std::move(opts);
      insert_transport(entry, node, input, true);
      return true;
    }
    insert_str(entry, "uuid", uuid);
    entry["udp"] = true;
    insert_tls(entry, node);
    insert_transport(entry, node, input, false);
    return true;
  }
  if (type == "trojan") {
    insert_password_udp(entry, uuid);
    insert_optional_str(entry, "sni", node.sni_host);
    insert_transport(entry, node, input, false);
    return true;
  }
  if (type == "anytls") {
    insert_str(entry, "client-fingerprint", "chrome");
    insert_password_udp(entry, uuid);
    insert_optional_str(entry, "sni", node.sni_host);
    entry["alpn"] = json::array({"h2", "http/1.1"});
    return true;
  }
  if (type == "hysteria2") {
    insert_password_udp(entry, uuid);
    if (auto obfs = non_empty_trimmed(node.encryption)) {
      insert_str(entry, "obfs", "salamander");
      insert_str(entry, "obfs-password", *obfs);
    }
    insert_optional_str(entry, "sni", node.sni_host);
    return true;
  }
  // The type arrives trimmed and in lower case, so "VLESS" matches above; an unknown type ends
  // here and the node is dropped.
  return false;
}

}  // namespace

// "443" gives 443 and "20000-20010" gives a random port from that range, so repeated renders can
// differ. Blank, "0", "70000" and "5-2" fall back to node_port.
std::uint16_t proxy_port(const nodeapi::NodeDto& node) {
  const auto text = non_empty_trimmed(node.connect_port);
  if (!text) return node.node_port;
  const std::string_view s = *text;
  // The split is at the first dash and the halves are not trimmed: "1-2-3" leaves "2-3" as the
  // upper half, which does not parse, so node_port is used.
  if (const auto dash = s.find('-'); dash != std::string_view::npos) {
    const auto low = parse_port(s.substr(0, dash));
    const auto high = parse_port(s.substr(dash + 1));
    if (low && high && *low >= 1 && *low <= *high) return random_port(*low, *high);
    return node.node_port;
  }
  const auto port = parse_port(s);
  return port && *port != 0 ? *port : node.node_port;
}

void insert_transport(json& entry, const nodeapi::NodeDto& node, const ConfigInput& input, bool reality) {
  if (!node.network) return;
  const std::string_view network = unicode::trim(*node.network);
  if (network == "tcp") {
    insert_str(entry, "network", "tcp");
    return;
  }
  // With reality a network other than tcp adds no transport keys, and the entry itself is still
  // kept.
  if (reality) return;
  const auto path = non_empty_trimmed(input.transportPath).value_or("/");
  if (network == "ws") {
    insert_str(entry, "network", "ws");
    json opts = json::object();
    insert_str(opts, "path", path);
    if (auto host = non_empty_trimmed(node.sni_host)) opts["headers"] = json{{"Host", *host}};
    entry["ws-opts"] = std::move(opts);
  } else if (network == "h2") {
    insert_str(entry, "network", "h2");
    json opts = json::object();
    insert_str(opts, "path", path);
    if (auto host = non_empty_trimmed(node.sni_host)) opts["host"] = json::array({*host});
    entry["h2-opts"] = std::move(opts);
  } else if (network == "grpc") {
    insert_str(entry, "network", "grpc");
    // The service name falls back to the shared transport path before it is left empty.
    auto service = non_empty_trimmed(input.grpcServiceName);
    if (!service) service = non_empty_trimmed(input.transportPath);
    entry["grpc-opts"] = json{{"grpc-service-name", service.value_or("")}};
  }
}

std::optional<RenderedProxy> render_proxy(const ConfigInput& input, std::set<std::string, std::less<>>& used_names,
                                          const nodeapi::NodeDto& node) {
  const std::string_view name = unicode::trim(node.node_name);
  if (name.empty()) return std::nullopt;
  const std::string type = ascii::lower(unicode::trim(node.node_type));
  const std::string_view server = unicode::trim(node.connect_add);
  // node_port must be valid even when connect_port is filled, because proxy_port falls back to it.
  if (server.empty() || node.node_port == 0) return std::nullopt;

  json entry = json::object();
  insert_str(entry, "name", name);
  insert_str(entry, "type", type);
  insert_str(entry, "server", server);
  entry["port"] = proxy_port(node);
  if (!insert_type_keys(entry, type, node, input)) return std::nullopt;

  // The name is claimed after the entry has succeeded, so an unusable node does not block a later
  // usable one of the same name.
  if (used_names.contains(name) || is_reserved_name(name)) return std::nullopt;
  used_names.emplace(name);
  return RenderedProxy{std::string(name), std::move(entry)};
}

}  // namespace wexo::mihomo_config
