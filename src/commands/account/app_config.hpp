// config.json: the account key, written only in protected form.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace wexo::commands::account {

struct AppConfig {
  std::optional<std::string> accountKeyProtected;  // base64 of the per-user protected blob
  std::optional<std::string> accountKey;           // plain key of older files: read, never written

  static std::expected<AppConfig, std::string> from_json(std::string_view text);
  // Only the protected member.
  std::string write_json_pretty() const;
};

}  // namespace wexo::commands::account
