#include "commands/account/key_store.hpp"

#include <mutex>

#include "commands/account/app_config.hpp"
#include "lib/base64.hpp"
#include "lib/logging.hpp"
#include "lib/unicode.hpp"
#include "platform/data_protection.hpp"
#include "store/data_store.hpp"

namespace wexo::commands::account {
namespace {

constexpr std::string_view kLogTarget = "wexo_lib::commands::account";

// Serialises the read-modify-write of config.json between a save and the re-protection of a clear key, so
// neither can overwrite a key the other just stored. A leaf: held only around the file work.
std::mutex g_config_write;

AppError read_failed(lib::AppHandle& app, std::string reason) {
  auto path = store::app_data_file_path(app, store::kConfigFile);
  if (!path) return path.error();
  return store::io_error("DATA_STORE_READ_FAILED", "Failed to read persisted application data", *path,
                         std::move(reason));
}

Result<std::string> open_protected(lib::AppHandle& app, const std::string& encoded) {
  auto blob = base64::decode(encoded);
  if (!blob) return std::unexpected(read_failed(app, "the protected account key is not valid base64"));
  auto plain = platform::unprotect_for_user(*blob);
  if (!plain) return std::unexpected(read_failed(app, plain.error()));
  if (!unicode::is_valid_utf8(*plain)) {
    return std::unexpected(read_failed(app, "the protected account key is not UTF-8 text"));
  }
  return std::move(*plain);
}

Result<std::string> seal(lib::AppHandle& app, std::string_view key) {
  auto blob = platform::protect_for_user(key);
  if (!blob) return std::unexpected(store::serialize_error(app, store::kConfigFile, blob.error()));
  return base64::encode(*blob);
}

// A key found in clear is written back protected, unless the file changed in the meantime.
void protect_clear_key(lib::AppHandle& app, const std::string& clear) {
  std::lock_guard lock(g_config_write);
  auto current = store::read_json<AppConfig>(app, store::kConfigFile);
  if (!current || !*current || (*current)->accountKeyProtected || (*current)->accountKey != clear) return;
  auto sealed = seal(app, clear);
  Status written = sealed ? store::write_json_atomic(app, store::kConfigFile, AppConfig{std::move(*sealed), {}})
                          : Status(std::unexpected(sealed.error()));
  if (!written) {
    log::warn(kLogTarget, "[account] Failed to protect the stored account key: {}", written.error().fmt_debug());
  }
}

}  // namespace

Result<std::optional<std::string>> load_account_key(lib::AppHandle& app) {
  auto config = TRY(store::read_json<AppConfig>(app, store::kConfigFile));
  if (!config) return std::optional<std::string>{};
  auto& record = *config;
  std::string text;
  bool in_clear = false;
  if (record.accountKeyProtected) {
    auto opened = TRY(open_protected(app, *record.accountKeyProtected));
    text = std::move(opened);
  } else if (record.accountKey) {
    text = *record.accountKey;
    in_clear = true;
  } else {
    return std::optional<std::string>{};
  }
  auto key = TRY(validate_account_key(text));
  if (in_clear) protect_clear_key(app, text);
  return std::optional<std::string>(std::move(key));
}

Result<std::string> require_account_key(lib::AppHandle& app) {
  auto key = TRY(load_account_key(app));
  if (!key) return fail("KEY_MISSING", "No account key is stored");
  return std::move(*key);
}

Status save_account_key(lib::AppHandle& app, std::string_view text) {
  auto key = TRY(validate_account_key(text));
  std::lock_guard lock(g_config_write);
  // The previous document is not read: it holds nothing but the key being replaced, and one that cannot be
  // read or opened must not keep the user from entering another.
  auto sealed = TRY(seal(app, key));
  return store::write_json_atomic(app, store::kConfigFile, AppConfig{std::move(sealed), {}});
}

Result<json> get_key(lib::AppHandle& app, const json&) {
  auto key = TRY(load_account_key(app));
  return json{{"key", key ? json(*key) : json(nullptr)}};
}

}  // namespace wexo::commands::account
