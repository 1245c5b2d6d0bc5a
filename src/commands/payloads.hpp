// Typed payloads of the channels that take one; a payload that does not decode is INVALID_IPC_PAYLOAD.
#pragma once

#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "state/records.hpp"
#include "state/user_settings.hpp"

namespace wexo::commands {

struct KeyPayload {
  std::string key;
};

AppError invalid_payload(std::string_view channel, std::string reason);

Result<KeyPayload> parse_key_payload(std::string_view channel, const json& payload);
Result<state::SelectionPayload> parse_selection_payload(std::string_view channel, const json& payload);
Result<state::UserSettings> parse_settings_payload(std::string_view channel, const json& payload);

}  // namespace wexo::commands
