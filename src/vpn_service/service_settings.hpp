// Settings of the privileged VPN service client. The service was first built as a Windows service, hence the
// module and variable names; the client itself is portable. Every setting is read from the environment
// afresh at each use, so a change takes effect with the next request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wexo::vpn_service {

inline constexpr std::string_view kServiceNameVar = "WEXO_WINDOWS_SERVICE_NAME";
inline constexpr std::string_view kEndpointVar = "WEXO_WINDOWS_SERVICE_CONTROL_ENDPOINT";
inline constexpr std::string_view kHostVar = "WEXO_WINDOWS_SERVICE_CONTROL_HOST";
inline constexpr std::string_view kPortVar = "WEXO_WINDOWS_SERVICE_CONTROL_PORT";
inline constexpr std::string_view kSecretVar = "WEXO_WINDOWS_SERVICE_CONTROL_SECRET";
inline constexpr std::string_view kRequestTimeoutVar = "WEXO_WINDOWS_SERVICE_REQUEST_TIMEOUT_MS";
inline constexpr std::string_view kStopTimeoutVar = "WEXO_WINDOWS_SERVICE_STOP_TIMEOUT_MS";

inline constexpr std::string_view kDefaultServiceName = "WexoVpnService";
inline constexpr std::string_view kDefaultHost = "127.0.0.1";
inline constexpr std::uint16_t kDefaultPort = 52931;
inline constexpr std::uint64_t kDefaultRequestTimeoutMs = 5000;
inline constexpr std::uint64_t kDefaultStopTimeoutMs = 15000;

inline constexpr std::string_view kLogTarget = "wexo_lib::platform::windows";

// The variable's value trimmed of white space; none when unset, not UTF-8 or blank.
std::optional<std::string> env_value(std::string_view name);
// A positive decimal count ("+" allowed) that fits 64 bits, else the default.
std::uint64_t env_millis(std::string_view name, std::uint64_t fallback);

std::string service_name();
// The endpoint variable, or http://host:port; every trailing "/" removed.
std::string control_base_url();
// The bearer secret from the variable, else from control.secret in the product folder under ProgramData.
// An unreadable file is logged (never the secret) and gives none; a missing one is logged once per process.
std::optional<std::string> control_secret();
std::filesystem::path control_secret_path();

std::uint64_t request_timeout_ms();
std::uint64_t stop_timeout_ms();

// Where the service keeps the installed core: <ProgramData>/Wexo/Runtimes/mihomo. Looks at no file.
std::filesystem::path runtime_binary_path();

// Digits with an optional leading "+", no overflow; none for anything else.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

#ifdef WEXO_TEST_SEAMS
namespace testing {
// The next missing secret file is logged again.
void forget_missing_secret_warning();
}  // namespace testing
#endif

}  // namespace wexo::vpn_service
