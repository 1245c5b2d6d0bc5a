/*
 * Translates between the text of config.json and AppConfig. Reading goes through the strict field
 * table, which knows both the protected and the clear key, while writing emits the protected one
 * alone.
 */
#include "commands/account/app_config.hpp"

#include "lib/json_strict.hpp"
#include "lib/json_text.hpp"

namespace wexo::commands::account {
namespace js = json_strict;
namespace {

// The array form holds the plain key alone, so it comes first here.
constexpr js::Field<AppConfig> kFields[] = {
    {"accountKey", false, [](const json& v, AppConfig& c) { return js::read_optional_string(v, c.accountKey); }},
    {"accountKeyProtected", false,
     [](const json& v, AppConfig& c) { return js::read_optional_string(v, c.accountKeyProtected); }},
};
constexpr js::Record<AppConfig> kRecord{"struct AppConfig", kFields, 0};

}  // namespace

std::expected<AppConfig, std::string> AppConfig::from_json(std::string_view text) {
  return js::decode_text(kRecord, text);
}

// Writes null when there is no protected key. A set accountKey is dropped without an error, so a
// caller must seal the key first or it is lost.
std::string AppConfig::write_json_pretty() const {
  ordered_json out = ordered_json::object();
  out["accountKeyProtected"] = accountKeyProtected ? ordered_json(*accountKeyProtected) : ordered_json(nullptr);
  return json_text::pretty(out);
}

}  // namespace wexo::commands::account
