// Where the core's control API listens and how a request proves itself: the process-wide port and bearer
// secret (made once, on first use, and written into the core configuration), the request headers and the
// percent encoding of path segments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.hpp"

namespace wexo::control_api {

inline constexpr std::uint16_t kPreferredControllerPort = 9090;

// CONTROLLER_PORT: 9090 when it can be bound on 127.0.0.1, else a port the system assigns.
std::uint16_t controller_port();

// CONTROL_API_SECRET: 43 URL-safe base64 characters of 32 random bytes. Fails, and keeps failing until the
// random source answers, rather than fall back to something guessable.
Result<std::string> control_api_secret();

// "http://127.0.0.1:<port>".
std::string base_url();

// ("Content-Type", "application/json") when a body is sent, then ("Authorization", "Bearer <secret>").
std::vector<std::pair<std::string, std::string>> controller_headers(bool has_body, std::string_view secret);

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX with upper-case hex digits.
std::string encode_path_segment(std::string_view text);

// The makers behind the two process-wide values.
std::uint16_t pick_controller_port();
Result<std::string> generate_secret();

// URL-safe base64 without padding.
std::string base64url(std::string_view bytes);

#ifdef WEXO_TEST_SEAMS
namespace testing {
// Fixes CONTROLLER_PORT (a fake core listens on an ephemeral port).
void set_controller_port(std::uint16_t port);
// Makes the random source fail (true) or work again (false); forgets the secret made so far.
void fail_random_source(bool fail);
void forget_secret();
}  // namespace testing
#endif

}  // namespace wexo::control_api
