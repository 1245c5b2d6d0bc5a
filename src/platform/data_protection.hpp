// Per-user protection of small secrets (the account key): AES-256-GCM under a 32-byte key of the user's. The
// key lives in the desktop keyring (Secret Service), which the user's login unlocks; where no keyring answers, or
// one answers without a keyring and makes none, in a 0600 file inside a 0700 folder of the user's configuration
// area, apart from the application data. A
// blob sealed under another user's key (or another key file) does not open. Blocking (the keyring may prompt
// to be unlocked): call off the GTK main thread.
#pragma once

#include <chrono>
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
// The folder that holds the key file; nullopt restores the per-process temporary folder of test builds.
void set_protection_key_dir(std::optional<std::filesystem::path> dir);
// Test builds keep the key out of any keyring unless this names the bus to use, which must also be the
// process's DBUS_SESSION_BUS_ADDRESS at each use. Also starts the once-per-process log lines afresh.
void use_keyring_on_bus(std::optional<std::string> address);
// The time one keyring operation may take (60 s by default).
void set_keyring_time_limit(std::chrono::milliseconds limit);
// Makes the thread that times a keyring operation fail to start, as on a system out of threads.
void refuse_keyring_timer(bool refuse);
}  // namespace testing
#endif

}  // namespace wexo::platform
