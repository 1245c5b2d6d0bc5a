/*
 * Answers the node channels: one refreshes the account, the other measures latency through the
 * running core. The core reports delays by node name while the page works with ids, so
 * collect_node_delays joins the two.
 */
#include "commands/account/channels.hpp"
#include "commands/account/key_store.hpp"
#include "commands/account/payloads.hpp"
#include "commands/account/refresh.hpp"
#include "commands/selection/selection.hpp"
#include "commands/selection/configured_nodes.hpp"
#include "commands/vpn/status.hpp"
#include "control_api/client.hpp"
#include "lib/unicode.hpp"

namespace wexo::commands::account {
namespace {

// A whole number from 1 up; fractions, texts, booleans and null are no measurement.
std::optional<std::uint64_t> delay_of(const json& value) {
  // Tested before the signed case because is_number_integer also holds for unsigned values: one
  // above the signed 64-bit range would turn negative there and be dropped.
  if (value.is_number_unsigned()) {
    const auto ms = value.get<std::uint64_t>();
    return ms >= 1 ? std::optional(ms) : std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto ms = value.get<std::int64_t>();
    return ms >= 1 ? std::optional(static_cast<std::uint64_t>(ms)) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Result<json> refresh_nodes(lib::AppHandle& app, const json&) {
  auto basis = TRY(require_refresh_basis(app));
  auto account = TRY(refresh_or_cached(app, basis, true));
  return account_payload_to_value(account_payload(app, account));
}

Result<json> test_node_delays(lib::AppHandle& app, const json&) {
  auto status = TRY(vpn::refresh_status(app));
  // Checked first, so that a stopped core gives this error rather than a failed request to it.
  if (status.state != "connected") return fail("VPN_NOT_CONNECTED", "Latency testing requires an active connection");
  auto account = TRY(selection::read_cached_account(app));
  auto delays = TRY(control_api::test_group_delay("PROXY"));
  return collect_node_delays(selection::offered_nodes(app, account), delays);
}

json collect_node_delays(const std::vector<nodeapi::NodeDto>& nodes, const json& delays) {
  json out = json::array();
  if (!delays.is_object()) return out;
  for (const auto& node : nodes) {
    // With nodes "A" and "B" and an answer of {"A": 120, "B": 0}, only A is returned, with delayMs
    // 120.
    const auto it = delays.find(std::string(unicode::trim(node.node_name)));
    if (it == delays.end()) continue;
    if (const auto ms = delay_of(*it)) out.push_back(json{{"nodeId", node.id_text()}, {"delayMs", *ms}});
  }
  return out;
}

}  // namespace wexo::commands::account
