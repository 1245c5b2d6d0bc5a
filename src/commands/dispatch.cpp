/*
 * Maps a channel name to its handler through a table fixed at compile time and runs that handler
 * on the calling thread. The lookup is a binary search, so the order of the table is part of its
 * correctness and is checked during compilation. Handler errors go back to the caller unchanged;
 * after a successful VPN command the tray is rebuilt before the result is returned.
 */
#include "commands/dispatch.hpp"

#include <algorithm>
#include <array>

#include "commands/account/channels.hpp"
#include "commands/account/key_store.hpp"
#include "commands/account/payloads.hpp"
#include "commands/selection/selection.hpp"
#include "commands/settings_commands/settings_commands.hpp"
#include "commands/vpn/channels.hpp"
#include "commands/runtime/ensure_runtime.hpp"
#include "commands/runtime/progress.hpp"
#include "tray/refresh.hpp"

namespace wexo::commands {
namespace {

// Every failed core installation ends with an "error" progress record, also after the installer's own.
Result<json> ensure_runtime_channel(lib::AppHandle& app, const json&) {
  auto result = runtime::ensure_runtime(app);
  // Sent in addition to returning the error, so pages that follow only the progress events also
  // learn that the run ended.
  if (!result) runtime::emit_runtime_progress(app, "error", std::nullopt, result.error().message);
  return result;
}

// Keep sorted by name: lookups are a binary search.
constexpr std::array kChannels = std::to_array<Channel>({
    {"account:activate", &account::activate_account},
    {"account:getActivateUrl", &account::get_activate_url},
    {"account:getBuyProUrl", &account::get_buy_pro_url},
    {"account:getInfo", &account::get_account_info},
    {"account:getResetUrl", &account::get_reset_url},
    {"account:reset", &account::reset_account},
    {"key:get", &account::get_key},
    {"key:replace", &account::replace_key},
    {"key:requestNew", &account::request_new_key},
    {"node:list", &account::list_nodes},
    {"node:refresh", &account::refresh_nodes},
    {"node:testDelay", &account::test_node_delays},
    {"runtime:ensure", &ensure_runtime_channel},
    {"selection:get", &selection::get_selection},
    {"selection:set", &selection::set_selection_channel},
    {"settings:get", &settings_commands::get_settings},
    {"settings:set", &settings_commands::set_settings},
    {"vpn:getStatus", &vpn::status_channel},
    {"vpn:getTraffic", &vpn::traffic_channel},
    {"vpn:start", &vpn::start_channel},
    {"vpn:stop", &vpn::stop_channel},
    {"vpn:toggle", &vpn::toggle_channel},
});

constexpr bool sorted_by_name() {
  for (std::size_t i = 1; i < kChannels.size(); ++i) {
    // Strictly less, so a duplicate name fails as well; the search would only ever find the first
    // of two equal entries.
    if (!(kChannels[i - 1].name < kChannels[i].name)) return false;
  }
  return true;
}
// A misplaced entry stops the build; at run time it could make existing channels look unknown.
static_assert(sorted_by_name(), "keep the channel table sorted");

// Channels whose success can change the connection state. A new channel that does so has to be
// added here if the tray is to follow it.
bool rebuilds_tray(std::string_view channel) {
  return channel == "vpn:start" || channel == "vpn:stop" || channel == "vpn:toggle";
}

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const Channel> channels() { return kChannels; }

Result<json> dispatch_ipc(lib::AppHandle& app, const state::IpcInvokeRequest& request) {
  const auto it = std::lower_bound(kChannels.begin(), kChannels.end(), request.channel,
                                   [](const Channel& c, std::string_view name) { return c.name < name; });
  // lower_bound gives the first name not less than the one asked for, which need not be equal:
  // "key:put" lands on "key:replace". A name after the last entry gives end(), which must be ruled
  // out before it is dereferenced.
  if (it == kChannels.end() || it->name != request.channel) {
    return fail("UNKNOWN_IPC_CHANNEL", "The requested IPC channel is not implemented",
                json{{"channel", request.channel}});
  }
  auto result = it->handler(app, request.payload);
  // A failed command skips this rebuild, and its error is returned as it is.
  if (result && rebuilds_tray(request.channel)) tray::refresh_tray(app);
  return result;
}

}  // namespace wexo::commands
