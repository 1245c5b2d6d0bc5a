/*
 * Builds the account and node records for the page out of the service's records. Nodes are parsed,
 * marked selectable or not, and, while a running configuration's nodes are known, merged with
 * those. The finished payload is then written by one set of templates, either as a generic value
 * or as compact text. The read channels start from the account cache and send no request to the
 * service.
 */
#include "commands/account/payloads.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "commands/account/web_links.hpp"
#include "commands/selection/configured_nodes.hpp"
#include "lib/json_text.hpp"
#include "store/data_store.hpp"

namespace wexo::commands::account {
namespace {

// An absent text becomes an explicit null, so the member is present in each record.
template <class J>
J optional_text(const std::optional<std::string>& v) {
  return v ? J(*v) : J(nullptr);
}

// J decides the member order: json sorts the keys, ordered_json keeps the order of the assignments
// below. Moving a line therefore changes the event text but not the channel results.
template <class J>
J node_value(const NodePayload& n) {
  J out = J::object();
  out["id"] = n.id;
  out["name"] = n.name;
  out["nodeType"] = n.nodeType;
  out["country"] = optional_text<J>(n.country);
  out["city"] = optional_text<J>(n.city);
  out["sponsor"] = optional_text<J>(n.sponsor);
  out["sponsorUrl"] = optional_text<J>(n.sponsorUrl);
  out["proOnly"] = n.proOnly;
  out["available"] = n.available;
  out["selectable"] = n.selectable;
  return out;
}

template <class J>
J account_value(const AccountPayload& a) {
  J out = J::object();
  out["uuid"] = a.uuid;
  out["enabled"] = a.enabled;
  out["isPro"] = a.isPro;
  out["traffic"] = J{{"used", a.traffic.used}, {"total", a.traffic.total}, {"remaining", a.traffic.remaining}};
  out["speedLimit"] = a.speedLimit;
  out["deviceLimit"] = a.deviceLimit;
  J nodes = J::array();
  for (const auto& n : a.nodes) nodes.push_back(node_value<J>(n));
  out["nodes"] = std::move(nodes);
  return out;
}

using json_text::compact;

// No cached account is an empty optional, not an error; a cache that cannot be read is passed on
// as the error.
Result<std::optional<AccountPayload>> cached_payload(lib::AppHandle& app) {
  auto cached = TRY(store::read_json<nodeapi::MeResponse>(app, store::kAccountCacheFile));
  if (!cached) return std::optional<AccountPayload>{};
  return std::optional<AccountPayload>(account_payload(app, *cached));
}

}  // namespace

// A node counts as proOnly through its own flag or through a zone whose free list is empty.
// Without the flag, a node with no zone, or with an entry in that list, is open to free accounts.
NodePayload node_payload_from_dto(const nodeapi::NodeDto& node, bool selectable) {
  return NodePayload{
      .id = node.id_text(),
      .name = node.node_name,
      .nodeType = node.node_type,
      .country = node.country,
      .city = node.city,
      .sponsor = node.sponsor,
      // The page opens this in the browser: anything but an https address is dropped.
      .sponsorUrl = node.sponsor_link && is_https_url(*node.sponsor_link) ? node.sponsor_link : std::nullopt,
      .proOnly = node.pro_node || (node.zone && node.zone->free.empty()),
      .available = node.available,
      .selectable = selectable,
  };
}

// The flags go with the nodes by position: listed[i] is read unchecked for each parsed[i], so
// listed must be at least as long as parsed. Two empty arguments give the account's own fields
// with no nodes.
AccountPayload account_payload_from_me(const nodeapi::MeResponse& account, std::span<const nodeapi::NodeDto> parsed,
                                       const std::vector<bool>& listed) {
  AccountPayload out{
      .uuid = account.uuid,
      .enabled = account.enabled(),
      .isPro = account.pro,
      .traffic = account.traffic,
      .speedLimit = account.speed_limit,
      .deviceLimit = account.device_limit,
      .nodes = {},
  };
  for (std::size_t i = 0; i < parsed.size(); ++i) out.nodes.push_back(node_payload_from_dto(parsed[i], listed[i]));
  return out;
}

// The nodes are parsed once and the same list goes to configured_flags, which keeps flags and
// nodes in step.
AccountPayload account_payload_from_me(const nodeapi::MeResponse& account) {
  const auto parsed = nodeapi::parse_nodes(account.nodes);
  return account_payload_from_me(account, parsed, selection::configured_flags(account, parsed));
}

AccountPayload account_payload(lib::AppHandle& app, const nodeapi::MeResponse& account) {
  auto running = selection::running_nodes(app);
  // With no running nodes to go by, the configuration made from the account itself decides what is
  // selectable.
  if (!running) return account_payload_from_me(account);
  // By id, once: an account of thousands of nodes is listed while connected, at every refresh.
  std::unordered_map<std::string, const nodeapi::NodeDto*> run_by_id;
  // The map points into running, which must stay unchanged until the merge is done. Of several
  // nodes with one id, emplace keeps the first.
  for (const auto& node : *running) run_by_id.emplace(node.id_text(), &node);
  std::unordered_set<std::string> shown;
  // Takes the account's fields alone; the nodes are added by the two loops below.
  auto out = account_payload_from_me(account, {}, {});
  // A node the core runs is shown as it runs it (a renamed node keeps its old name until the core stops).
  for (const auto& node : nodeapi::parse_nodes(account.nodes)) {
    auto id = node.id_text();
    const auto run = run_by_id.find(id);
    // A node the core does not run is still listed, but cannot be chosen. For an account with ids
    // 1 and 2 and a core running 2 and 3, the result is 1 unselectable, 2 as the core has it, then
    // 3.
    out.nodes.push_back(run != run_by_id.end() ? node_payload_from_dto(*run->second, true)
                                               : node_payload_from_dto(node, false));
    shown.insert(std::move(id));
  }
  // Those the account no longer lists follow, in the running configuration's order.
  for (const auto& node : *running) {
    // insert reports whether the id was new, so this skips nodes listed above as well as an id
    // repeated within the running list.
    if (shown.insert(node.id_text()).second) out.nodes.push_back(node_payload_from_dto(node, true));
  }
  return out;
}

json node_payload_to_value(const NodePayload& node) { return node_value<json>(node); }
json account_payload_to_value(const AccountPayload& account) { return account_value<json>(account); }
std::string write_node_payload_compact(const NodePayload& node) { return compact(node_value<ordered_json>(node)); }
std::string write_account_payload_compact(const AccountPayload& account) {
  return compact(account_value<ordered_json>(account));
}

Result<json> get_account_info(lib::AppHandle& app, const json&) {
  auto payload = TRY(cached_payload(app));
  if (!payload) return json(nullptr);
  return account_payload_to_value(*payload);
}

Result<json> list_nodes(lib::AppHandle& app, const json&) {
  auto payload = TRY(cached_payload(app));
  if (!payload) return json::array();
  // Goes through the whole account payload, so the nodes here match those of get_account_info in
  // form and order.
  return account_payload_to_value(*payload)["nodes"];
}

}  // namespace wexo::commands::account
