/*
 * Turns an account record into success or into the first failure that applies, so an account that
 * is both disabled and out of traffic is reported as disabled.
 */
#include "commands/vpn/gate.hpp"

#include "commands/selection/tier_filter.hpp"
#include "commands/vpn/errors.hpp"

namespace wexo::commands::vpn {

Status check_account(const nodeapi::MeResponse& account) {
  if (!account.enabled()) {
    return fail(std::string(errors::kAccountDisabledCode), std::string(errors::kAccountDisabledMessage));
  }
  if (account.traffic.exhausted()) {
    return fail(std::string(errors::kTrafficExhaustedCode), std::string(errors::kTrafficExhaustedMessage));
  }
  // Uses the same node filter as prepare_mihomo_config, so the gate and the rendered configuration
  // agree on which nodes count.
  if (selection::selectable_nodes(account).empty()) {
    return fail(std::string(errors::kNoAvailableNodesCode), std::string(errors::kNoAvailableNodesMessage));
  }
  return {};
}

}  // namespace wexo::commands::vpn
