/*
 * Turns environment variables, and for the secret also a file, into values ready for use.
 * env_value treats blank or malformed text as unset, and the settings built on it then fall back
 * to a default, so a bad value is not reported as an error. The secret has no default:
 * control_secret returns nothing when neither source gives one. The missing-file flag is the only
 * state kept between calls.
 */
#include "vpn_service/service_settings.hpp"

#include <atomic>
#include <cstdlib>

#include "lib/app_identity.hpp"
#include "lib/logging.hpp"
#include "lib/unicode.hpp"
#include "platform/paths.hpp"
#include "store/atomic_file.hpp"

namespace wexo::vpn_service {
namespace {

// No file is what a machine without the service has: said once per process, not on every request.
std::atomic<bool> g_missing_secret_logged{false};

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The test comes before the multiplication, which could otherwise wrap at 64 bits. With max
    // 65535 and value 6553, digit 5 gives (65535 - 5) / 10 = 6553 and is accepted, while digit 6
    // gives 6552 and is refused.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::string> env_value(std::string_view name) {
  const char* raw = std::getenv(std::string(name).c_str());
  if (!raw || !unicode::is_valid_utf8(raw)) return std::nullopt;
  const auto trimmed = unicode::trim(raw);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::uint64_t env_millis(std::string_view name, std::uint64_t fallback) {
  const auto value = env_value(name);
  if (!value) return fallback;
  const auto ms = parse_unsigned(*value, UINT64_MAX);
  // Zero counts as a bad value, so a timeout of 0 gives the fallback too.
  return ms && *ms != 0 ? *ms : fallback;
}

std::string service_name() { return env_value(kServiceNameVar).value_or(std::string(kDefaultServiceName)); }

std::string control_base_url() {
  std::string url;
  if (auto endpoint = env_value(kEndpointVar)) {
    url = std::move(*endpoint);
  } else {
    std::uint64_t port = kDefaultPort;
    if (auto text = env_value(kPortVar)) {
      // The port keeps its default unless the text is 1 to 65535: "70000" and "0" both leave
      // 52931.
      if (auto parsed = parse_unsigned(*text, UINT16_MAX); parsed && *parsed != 0) port = *parsed;
    }
    url = "http://" + env_value(kHostVar).value_or(std::string(kDefaultHost)) + ":" + std::to_string(port);
  }
  while (url.ends_with('/')) url.pop_back();
  return url;
}

std::filesystem::path control_secret_path() {
  return platform::program_data_dir() / std::string(lib::kProductName) / "control.secret";
}

std::optional<std::string> control_secret() {
  if (auto secret = env_value(kSecretVar)) return secret;
  const auto path = control_secret_path();
  auto text = store::read_file(path);
  std::string error;
  if (!text) {
    error = text.error();
  } else if (!*text) {
    // exchange returns the earlier value: the first call gets false and goes on to the warning,
    // later calls leave here.
    if (g_missing_secret_logged.exchange(true)) return std::nullopt;
    error = store::errno_text(ENOENT);
  } else if (!unicode::is_valid_utf8(**text)) {
    error = "stream did not contain valid UTF-8";
  } else {
    const auto trimmed = unicode::trim(**text);
    // A blank file gives no secret and, unlike a missing one, no warning.
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  log::warn(kLogTarget, "[vpn] Failed to read Windows VPN service control secret at {}: {}", path.string(), error);
  return std::nullopt;
}

#ifdef WEXO_TEST_SEAMS
void testing::forget_missing_secret_warning() { g_missing_secret_logged = false; }
#endif

std::uint64_t request_timeout_ms() { return env_millis(kRequestTimeoutVar, kDefaultRequestTimeoutMs); }
std::uint64_t stop_timeout_ms() { return env_millis(kStopTimeoutVar, kDefaultStopTimeoutMs); }

std::filesystem::path runtime_binary_path() {
  return platform::program_data_dir() / std::string(lib::kProductName) / "Runtimes" / "mihomo";
}

}  // namespace wexo::vpn_service
