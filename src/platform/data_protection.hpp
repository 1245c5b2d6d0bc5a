// Per-user protection of small secrets (the account key): AES-256-GCM under a 32-byte key that lives in a
// 0600 file inside a 0700 folder of the user's configuration area, apart from the application data. A blob
// sealed under another user's key (or another key file) does not open.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wexo::platform {

// Seals the bytes; creates the user's key on first use. Errors are texts for a `reason`.
std::expected<std::string, std::string> protect_for_user(std::string_view plain);
// Opens a blob made by protect_for_user with this user's key.
std::expected<std::string, std::string> unprotect_for_user(std::string_view blob);

#ifdef WEXO_TEST_SEAMS
namespace testing {
// The folder that holds the key file; nullopt restores the user's own.
void set_protection_key_dir(std::optional<std::filesystem::path> dir);
}  // namespace testing
#endif

}  // namespace wexo::platform
