// What a page may invoke. The program's own command, ipc_invoke, needs no grant; every framework command
// needs a grant for the calling window. Either is taken only from the top frame of a page the program
// serves itself. The URL opener is limited to https addresses.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wexo::app_config {

inline constexpr std::string_view kIpcInvokeCommand = "ipc_invoke";
inline constexpr std::string_view kOpenUrlCommand = "plugin:opener|open_url";

struct CommandGrant {
  std::string_view command;  // "plugin:<area>|<command>"
  std::string_view window;   // window label pattern
  bool https_scope = false;  // the command's url must match "https://**"
};

// The grants of window `main`.
std::span<const CommandGrant> main_window_grants();

// Where a call comes from.
struct Caller {
  std::string_view window_label;
  bool top_frame = false;
  bool own_page = false;  // the page is served from the program's scheme
};

// The framework command that a page-facing command name stands for ("show" -> "plugin:window|show"), or
// the name itself for ipc_invoke; nothing for a name the host does not know.
std::optional<std::string_view> resolve_command(std::string_view page_command);

// The full command name when the call may run, else the refusal text for the page.
std::expected<std::string_view, std::string> authorize(std::string_view page_command, const Caller& caller);

// The URL opener's scope: an https address with a host, no whitespace or control characters.
bool url_in_https_scope(std::string_view url);

}  // namespace wexo::app_config
