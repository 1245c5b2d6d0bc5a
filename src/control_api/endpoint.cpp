/*
 * Produces the two values that requests to the core depend on, the loopback port and the bearer
 * secret, and builds the base URL and headers from them. Both are made on first use and then kept,
 * so later callers see the same ones. The port lives in a function-local static, the secret in an
 * optional behind a mutex, because making a secret can fail and has to be retried.
 */
#include "control_api/endpoint.hpp"

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include "control_api/errors.hpp"
#include "lib/base64.hpp"
#include "lib/percent_encode.hpp"

namespace wexo::control_api {
namespace {

#ifdef WEXO_TEST_SEAMS
// 0 means no override.
std::atomic<std::uint32_t> g_port_override{0};
std::atomic<bool> g_fail_random{false};
#endif

// Guards g_secret and stays held while a secret is being made, so two first callers cannot end up
// with different ones.
std::mutex g_secret_mutex;
std::optional<std::string> g_secret;

// Binds (and closes) a listener on 127.0.0.1:port; returns the bound port, 0 on failure.
std::uint16_t try_bind(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Stays 0 unless bind, listen and getsockname all succeed. Asking for port 0 lets the system
  // choose, and getsockname then tells which port it chose.
  std::uint16_t bound = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0) {
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) bound = ntohs(addr.sin_port);
  }
  ::close(fd);
  return bound;
}

std::string openssl_error_text() {
  const unsigned long err = ERR_get_error();
  if (err == 0) return "the system random source is unavailable";
  char buf[256];
  ERR_error_string_n(err, buf, sizeof buf);
  return buf;
}

}  // namespace

std::uint16_t pick_controller_port() {
  if (try_bind(kPreferredControllerPort) == kPreferredControllerPort) return kPreferredControllerPort;
  if (const auto assigned = try_bind(0); assigned != 0) return assigned;
  // If no port could be bound at all, the preferred one is still returned, so callers never get 0.
  return kPreferredControllerPort;
}

std::uint16_t controller_port() {
#ifdef WEXO_TEST_SEAMS
  // Tested before the static below, so an override also works after a real port has been picked.
  if (const auto forced = g_port_override.load(); forced != 0) return static_cast<std::uint16_t>(forced);
#endif
  static const std::uint16_t port = pick_controller_port();
  return port;
}

std::string base64url(std::string_view bytes) {
  // 32 bytes encode to 44 characters ending in one "="; without it 43 remain.
  std::string out = base64::encode(bytes);
  while (out.ends_with('=')) out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

Result<std::string> generate_secret() {
  unsigned char bytes[32];
  bool ok = RAND_bytes(bytes, sizeof bytes) == 1;
#ifdef WEXO_TEST_SEAMS
  if (g_fail_random.load()) ok = false;
#endif
  if (!ok) {
    return fail(std::string(errors::kSecretCode), std::string(errors::kSecretMessage),
                json{{"reason", openssl_error_text()}});
  }
  std::string secret = base64url(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
  // Wipes the raw bytes with a call the compiler does not drop as a dead store, as it may with
  // memset.
  OPENSSL_cleanse(bytes, sizeof bytes);
  return secret;
}

Result<std::string> control_api_secret() {
  std::lock_guard lock(g_secret_mutex);
  if (!g_secret) {
    auto made = generate_secret();
    // Nothing is stored on failure, so the next call tries again.
    if (!made) return made;
    g_secret = std::move(*made);
  }
  return *g_secret;
}

std::string base_url() { return "http://127.0.0.1:" + std::to_string(controller_port()); }

std::vector<std::pair<std::string, std::string>> controller_headers(bool has_body, std::string_view secret) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (has_body) headers.emplace_back("Content-Type", "application/json");
  headers.emplace_back("Authorization", "Bearer " + std::string(secret));
  return headers;
}

std::string encode_path_segment(std::string_view text) { return percent::encode(text, "-._~", false); }

#ifdef WEXO_TEST_SEAMS
void testing::set_controller_port(std::uint16_t port) { g_port_override = port; }
void testing::fail_random_source(bool fail) {
  g_fail_random = fail;
  // A secret already made would be returned without asking the random source, which would hide the
  // switch.
  forget_secret();
}
void testing::forget_secret() {
  std::lock_guard lock(g_secret_mutex);
  g_secret.reset();
}
#endif

}  // namespace wexo::control_api
