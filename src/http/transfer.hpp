// The one low-level HTTP exchange of the program: a fresh libcurl handle per request, a total time limit,
// a cap on the body, a redirect policy and no proxy for loopback peers. Everything that talks HTTP builds
// on this.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wexo::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The first header of that name, compared without regard to ASCII case.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

enum class Redirects {
  none,        // a 3xx answer is returned as it is
  https_only,  // followed, at most 10 in a row, and only to https URLs
};

struct Progress {
  std::uint64_t received = 0;               // body bytes so far
  std::optional<std::uint64_t> total;       // the declared Content-Length, when there is one
};

struct TransferRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{0};  // whole exchange, body included; 0: none
  // When set, the final answer's head must arrive within this time, else TransferError::Kind::timeout with
  // head_received false; `timeout` still bounds the whole exchange (local peers: a stalled body ends too).
  std::chrono::milliseconds head_timeout{0};
  std::uint64_t max_body_bytes = std::numeric_limits<std::uint64_t>::max();
  Redirects redirects = Redirects::none;
  // Non-2xx answers end after their head (the body is not read) when set.
  bool body_only_on_success = false;
  // Trust only this CA bundle (tests trust their own CA this way).
  std::optional<std::filesystem::path> ca_file;
  // Streams the body instead of gathering it; returning false aborts the transfer (TransferError::aborted).
  std::function<bool(std::string_view chunk, const Progress& progress)> on_chunk;
};

struct TransferResponse {
  long status = 0;
  Headers headers;  // of the final answer, names as sent
  std::optional<std::uint64_t> content_length;
  std::string body;  // empty when on_chunk took the body or it was not read

  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

struct TransferError {
  // protocol_refused: a scheme that is not allowed, as a redirect to plain http under Redirects::https_only.
  // cancelled: the thread's CancelScope was stopped.
  enum class Kind { invalid_request, timeout, connect, tls, too_large, aborted, protocol_refused, cancelled, other } kind;
  std::string text;            // curl's text, or ours for the kinds curl does not know
  bool head_received = false;  // the failure came while reading the body
  long status = 0;             // the final answer's status when head_received
};

std::string_view to_text(TransferError::Kind kind);

std::expected<TransferResponse, TransferError> transfer(const TransferRequest& request);

// While it lives, every transfer made on this thread ends with TransferError::Kind::cancelled as soon as `token`
// is stopped: one not begun at once, one in flight within a moment (its wait on the socket is woken). So a task
// whose callers must not wait on the network covers all its requests, at whatever depth they are made. Scopes
// nest; the innermost one counts.
class CancelScope {
 public:
  explicit CancelScope(std::stop_token token);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  std::stop_token outer_;
};

#ifdef WEXO_TEST_SEAMS
namespace testing {
// The CA bundle trusted by requests that name none (nullopt: the system's); tests trust their own CA this way.
void set_ca_file(std::optional<std::filesystem::path> file);
}  // namespace testing
#endif

// True for "localhost", 127.0.0.0/8 and ::1: such peers are always reached without a proxy.
bool is_loopback_host(std::string_view host);

}  // namespace wexo::http
