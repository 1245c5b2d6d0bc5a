// One request to a local control interface (the privileged VPN service, the core's control API). A time
// limit on the answer's head gives the caller's timeout error; a transport failure its unreachable error.
// The status is never judged here. The body is read too, but capped in size and time, so a peer that
// stalls or floods it cannot hold its caller (and the locks it holds) for long; how a body failure counts
// is the caller's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/transfer.hpp"
#include "lib/error.hpp"

namespace wexo::http {

struct ErrorText {
  std::string_view code;
  std::string_view message;
};

struct Reply {
  long status = 0;
  Headers headers;
  std::string body;                       // empty when body_error is set
  std::optional<std::string> body_error;  // the body could not be read (too large, stalled, cut off)

  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
  // The body as UTF-8 text, invalid sequences replaced by U+FFFD; empty when it could not be read.
  std::string text() const;
  bool success() const { return status >= 200 && status <= 299; }
};

// Larger bodies from a local peer count as unreadable.
inline constexpr std::uint64_t kLocalBodyLimit = 8 * 1024 * 1024;

// Sends method + url with the headers in order. A body is sent as compact JSON with "Content-Type:
// application/json" unless a Content-Type is given; without a body, methods other than GET and HEAD send
// "Content-Length: 0". The head must arrive within timeout_ms; the body then has as long again.
// Timeout: timeout_error with {method, url, timeoutMs}. Any failure before the head (refused, reset, a URL
// that does not parse, a header value with a control character) and a cancel (http::CancelScope), before or
// after the head: unreachable_error with {method, url, reason}.
Result<Reply> send_request(std::string_view method, const std::string& url, const Headers& headers,
                           const std::optional<json>& body, std::uint64_t timeout_ms, ErrorText timeout_error,
                           ErrorText unreachable_error);

}  // namespace wexo::http
