/*
 * Decodes JSON payloads into typed records by means of field tables, one per record. Each parser
 * passes its decoder's outcome through typed, so every decoding failure reaches the page as the
 * same error code, with the channel and the decoder's reason attached.
 */
#include "commands/payloads.hpp"

#include "lib/json_strict.hpp"

namespace wexo::commands {
namespace js = json_strict;
namespace {

constexpr js::Field<KeyPayload> kKeyFields[] = {
    {"key", true, [](const json& v, KeyPayload& p) { return js::read_string(v, p.key); }},
};
constexpr js::Record<KeyPayload> kKeyRecord{"struct KeyPayload", kKeyFields, 1};

constexpr js::Field<state::SelectionPayload> kSelectionFields[] = {
    {"mode", false,
     [](const json& v, state::SelectionPayload& p) -> std::string {
       // An explicit null leaves the mode unset instead of being handed to proxy_mode_from_value.
       if (v.is_null()) {
         p.mode.reset();
         return {};
       }
       auto mode = state::proxy_mode_from_value(v);
       // The returned text is the error; an empty string means the field was read.
       if (!mode) return mode.error();
       p.mode = *mode;
       return {};
     }},
    {"nodeId", false, [](const json& v, state::SelectionPayload& p) { return js::read_optional_string(v, p.nodeId); }},
};
constexpr js::Record<state::SelectionPayload> kSelectionRecord{"struct SelectionPayload", kSelectionFields, 2};

// Joins the two error styles: decoders report plain text, channel handlers an AppError.
template <class T>
Result<T> typed(std::string_view channel, std::expected<T, std::string> decoded) {
  if (!decoded) return std::unexpected(invalid_payload(channel, std::move(decoded.error())));
  return std::move(*decoded);
}

}  // namespace

AppError invalid_payload(std::string_view channel, std::string reason) {
  return AppError::make("INVALID_IPC_PAYLOAD", "The IPC payload is invalid",
                        json{{"channel", channel}, {"reason", std::move(reason)}});
}

Result<KeyPayload> parse_key_payload(std::string_view channel, const json& payload) {
  return typed(channel, js::decode(kKeyRecord, payload));
}

Result<state::SelectionPayload> parse_selection_payload(std::string_view channel, const json& payload) {
  return typed(channel, js::decode(kSelectionRecord, payload));
}

Result<state::UserSettings> parse_settings_payload(std::string_view channel, const json& payload) {
  // The settings bring their own decoder, so no field table is needed here.
  return typed(channel, state::UserSettings::from_value(payload));
}

}  // namespace wexo::commands
