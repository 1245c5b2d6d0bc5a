/*
 * Turns one call into a TransferRequest, runs it through transfer, and sorts the outcome into a
 * Reply or one of the caller's two errors. Header values are checked before anything is built, so
 * a refused one reaches no network. Once the head has arrived, a failure other than a cancel is
 * still a Reply, with the reason in body_error.
 */
#include "http/send_request.hpp"

#include <algorithm>
#include <chrono>

#include "http/transfer.hpp"
#include "lib/ascii.hpp"
#include "lib/json_text.hpp"
#include "lib/unicode.hpp"

namespace wexo::http {
namespace {

// Field values may hold tabs and visible bytes only; anything else could change the request's framing.
std::optional<std::string> refused_header(const Headers& headers) {
  for (const auto& [name, value] : headers) {
    for (const char ch : value) {
      // Without the cast, a UTF-8 byte such as 0xC3 would be -61 where char is signed, and would
      // be refused as below 0x20.
      const auto c = static_cast<unsigned char>(ch);
      if ((c < 0x20 && c != '\t') || c == 0x7F) {
        return "the value of request header " + name + " contains a control character";
      }
    }
  }
  return std::nullopt;
}

std::chrono::milliseconds clamp_ms(std::uint64_t ms) {
  constexpr std::uint64_t kMax = std::uint64_t{1} << 40;  // far beyond any real limit, and no overflow below
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, kMax)));
}

}  // namespace

std::string Reply::text() const { return body_error ? std::string() : unicode::to_utf8_lossy(body); }

Result<Reply> send_request(std::string_view method, const std::string& url, const Headers& headers,
                           const std::optional<json>& body, std::uint64_t timeout_ms, ErrorText timeout_error,
                           ErrorText unreachable_error) {
  const auto unreachable = [&](std::string reason) {
    return fail(std::string(unreachable_error.code), std::string(unreachable_error.message),
                json{{"method", method}, {"url", url}, {"reason", std::move(reason)}});
  };
  if (auto why = refused_header(headers)) return unreachable(std::move(*why));

  TransferRequest request;
  request.method = std::string(method);
  request.url = url;
  request.headers = headers;
  if (body) {
    request.body = json_text::compact(*body);
    const bool typed = std::any_of(headers.begin(), headers.end(),
                                   [](const auto& h) { return ascii::iequals(h.first, "Content-Type"); });
    if (!typed) request.headers.emplace_back("Content-Type", "application/json");
  } else if (method != "GET" && method != "HEAD") {
    request.headers.emplace_back("Content-Length", "0");
  }
  const auto limit = clamp_ms(timeout_ms);
  request.head_timeout = limit;
  // This limit covers the whole exchange, head included. With 5000 ms the head must arrive by 5000
  // and everything by 10000, so a head that comes after 1000 leaves 9000 for the body.
  request.timeout = limit * 2;
  request.max_body_bytes = kLocalBodyLimit;
  request.redirects = Redirects::none;

  auto done = transfer(request);
  if (!done) {
    auto& error = done.error();
    // Must come before the head_received test: a cancel during the body would otherwise be
    // returned as a Reply.
    if (error.kind == TransferError::Kind::cancelled) return unreachable(std::move(error.text));
    if (error.head_received) {
      // The status survives a failed body, but the headers do not, because TransferError carries
      // none.
      return Reply{.status = error.status, .headers = {}, .body = {}, .body_error = std::move(error.text)};
    }
    if (error.kind == TransferError::Kind::timeout) {
      return fail(std::string(timeout_error.code), std::string(timeout_error.message),
                  json{{"method", method}, {"url", url}, {"timeoutMs", timeout_ms}});
    }
    return unreachable(std::move(error.text));
  }
  return Reply{.status = done->status, .headers = std::move(done->headers), .body = std::move(done->body),
               .body_error = std::nullopt};
}

}  // namespace wexo::http
