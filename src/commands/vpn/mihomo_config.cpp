/*
 * Renders the core's configuration from the account and the stored settings, and puts it either in
 * place or in a waiting file. Data runs from the selectable nodes through the renderer to a text,
 * which is compared with the file on disk when a callback asks for it, recorded, and then written.
 * The refresh variant takes the same path and drops one error.
 */
#include "commands/vpn/mihomo_config.hpp"

#include "commands/selection/configured_nodes.hpp"
#include "commands/selection/tier_filter.hpp"
#include "commands/settings_commands/settings_commands.hpp"
#include "lib/unicode.hpp"
#include "mihomo_config/errors.hpp"
#include "mihomo_config/files.hpp"
#include "mihomo_config/listed_nodes.hpp"
#include "mihomo_config/proxy_list.hpp"
#include "mihomo_config/render_config.hpp"
#include "store/atomic_file.hpp"
#include "vpn_process/paths.hpp"

namespace wexo::commands::vpn {
namespace {

// Only a node the configuration lists can lead PROXY: a left-out node's trimmed name could be another's.
// The input views into the account and the listed nodes.
mihomo_config::ConfigInput config_input(const nodeapi::MeResponse& account,
                                        const std::vector<nodeapi::NodeDto>& listed,
                                        const state::UserSettings& settings) {
  auto input = mihomo_config::account_config_input(account);
  input.mode = settings.proxyMode;
  if (settings.selectedNodeId) {
    if (const auto* node = nodeapi::find_node(listed, *settings.selectedNodeId)) {
      input.selectedName = unicode::trim(node->node_name);
    }
  }
  return input;
}

}  // namespace

Result<std::filesystem::path> prepare_mihomo_config(lib::AppHandle& app, const nodeapi::MeResponse& account,
                                                    bool runtime_active,
                                                    const std::function<Status()>& before_replacing) {
  namespace mc = mihomo_config;
  const auto nodes = selection::selectable_nodes(account);
  auto work_dir = TRY(vpn_process::mihomo_work_dir(app));
  const auto config_path = work_dir / std::string(mc::kConfigFileName);

  if (!account.enabled() || nodes.empty()) {
    TRY(mc::remove_pending_config(work_dir));
    return config_path;
  }

  auto settings = TRY(settings_commands::load_settings(app));

  // Kept in a named local because the config input views into it until the render is done.
  const auto listed = selection::configured_nodes(account);
  auto text = mc::render_config(nodes, config_input(account, listed, settings));
  if (!text) {
    if (text.error().code == mc::errors::kNoRenderableCode) {
      // A document still waiting from an earlier render would otherwise be moved over config.yaml
      // at the next stop. Other render errors leave it where it is.
      TRY(mc::remove_pending_config(work_dir));
    }
    return std::unexpected(std::move(text.error()));
  }

  if (!runtime_active && before_replacing) {
    auto current = store::read_file(config_path);
    // A file that cannot be read counts as different, so the callback runs then too. With
    // identical text it is skipped, and a running core need not be stopped for nothing.
    if (!current || *current != *text) TRY(before_replacing());
  }

  // The record first: a document written without one would have no known nodes.
  TRY(mc::record_listed_nodes(work_dir, *text, selection::configured_raw_nodes(account)));
  if (runtime_active) return mc::write_config_file(work_dir, mc::kPendingFileName, *text);
  TRY(mc::write_config_file(work_dir, mc::kConfigFileName, *text));
  // Comes after the write, so a failed write leaves the waiting document in place. Left behind
  // after a successful one, it would replace the newer config.yaml at the next stop.
  TRY(mc::remove_pending_config(work_dir));
  return config_path;
}

Status refresh_mihomo_config(lib::AppHandle& app, const nodeapi::MeResponse& account, bool runtime_active) {
  auto prepared = prepare_mihomo_config(app, account, runtime_active);
  if (!prepared && prepared.error().code != mihomo_config::errors::kNoRenderableCode) {
    return std::unexpected(std::move(prepared.error()));
  }
  return {};
}

}  // namespace wexo::commands::vpn
