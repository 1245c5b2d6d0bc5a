/*
 * Runs one HTTP exchange on libcurl and reports either the final answer or a classified error.
 * transfer checks the request, sets up an easy handle and performs it, directly or through
 * perform_watched when a head deadline or a cancel must be observed. Meanwhile curl calls
 * on_header and on_body, which fill one Exchange on transfer's stack. A callback can stop curl
 * only by returning a wrong byte count, so it first records the reason in a flag, and transfer
 * reads those flags before curl's own result code. The cancel token is kept per thread and set by
 * CancelScope.
 */
#include "http/transfer.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <utility>

#include <curl/curl.h>

#include "http/url.hpp"
#include "lib/ascii.hpp"

namespace wexo::http {

#ifdef WEXO_TEST_SEAMS
namespace {
// Guards g_ca_file, which transfers read on their own threads while a test may be replacing it.
std::mutex g_ca_mutex;
std::optional<std::filesystem::path> g_ca_file;
}  // namespace
void testing::set_ca_file(std::optional<std::filesystem::path> file) {
  std::lock_guard lock(g_ca_mutex);
  g_ca_file = std::move(file);
}
#endif

namespace {
std::optional<std::filesystem::path> default_ca_file() {
#ifdef WEXO_TEST_SEAMS
  std::lock_guard lock(g_ca_mutex);
  return g_ca_file;
#else
  return std::nullopt;
#endif
}
}  // namespace
namespace {

constexpr long kMaxRedirects = 10;

// The token of the innermost CancelScope on this thread. Outside a scope it is a default token,
// which can never be stopped.
thread_local std::stop_token t_cancel;
constexpr const char* kCancelledText = "the transfer was cancelled";

// Runs libcurl's global setup exactly once, even when the first transfers start on several threads
// together.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Accepts a string only when all of it is a decimal number that fits: "12" gives 12, while "",
// "12x", "-1" and an overflowing number give nullopt. Callers trim blanks first where these may
// occur.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Curl's callbacks hold a raw pointer to this object, so it must stay in place until the transfer
// has ended. It refers to the request without copying it.
struct Exchange {
  const TransferRequest& request;
  TransferResponse response;
  // The answer whose head is being read; redirects and interim answers each start a new one.
  long block_status = 0;
  Headers block_headers;
  // Set once, when the final answer's head is complete. It opens on_body for data, ends the head
  // deadline and decides whether an error carries a status.
  bool head_done = false;
  // The stop was intended: curl reports an error, yet transfer returns the response as a success.
  bool stopped_after_head = false;
  bool too_large = false;
  bool aborted = false;
  bool cancelled = false;
  // Body bytes of the final answer, counted even when on_chunk takes them and response.body stays
  // empty.
  std::uint64_t received = 0;
};

// Must match what curl will follow, since a head skipped here is never stored as the response. A
// 304 without Location is therefore final, while a 302 with Location under https_only is not.
bool is_followed_redirect(const Exchange& ex) {
  if (ex.request.redirects != Redirects::https_only) return false;
  if (ex.block_status < 300 || ex.block_status > 399) return false;
  return std::any_of(ex.block_headers.begin(), ex.block_headers.end(),
                     [](const auto& h) { return ascii::iequals(h.first, "location"); });
}

// Returns false to stop the transfer.
bool end_of_head(Exchange& ex) {
  if (ex.block_status >= 100 && ex.block_status < 200) return true;  // interim answer
  if (is_followed_redirect(ex)) return true;
  ex.head_done = true;
  ex.response.status = ex.block_status;
  ex.response.headers = std::move(ex.block_headers);
  ex.block_headers.clear();
  if (auto cl = ex.response.header("content-length")) ex.response.content_length = parse_u64(trim_ascii(*cl));
  const bool success = ex.block_status >= 200 && ex.block_status <= 299;
  // Comes before the size check, so a 404 that declares a huge body is returned as an ordinary
  // answer instead of failing as too large.
  if (ex.request.body_only_on_success && !success) {
    ex.stopped_after_head = true;
    return false;
  }
  // Fails before body bytes are taken when the declared length already exceeds the cap. Without a
  // usable Content-Length, as in a chunked answer, on_body enforces the cap while counting.
  if (ex.response.content_length && *ex.response.content_length > ex.request.max_body_bytes) {
    ex.too_large = true;
    return false;
  }
  return true;
}

// Curl calls this once per header line, the status line and the closing blank line included. A
// status line starts a new block, the blank line hands the block to end_of_head, and returning 0
// makes curl end the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (ex.head_done) return n;  // trailers of a chunked body: the final head is already taken
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    ex.block_headers.clear();
    ex.block_status = 0;
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto rest = line.substr(sp + 1);
      // Reads at most three digits after the first space, so "HTTP/1.1 404 Not Found" gives 404.
      // Without digits the status stays 0.
      std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(rest.size(), 3), ex.block_status);
    }
    return n;
  }
  const auto content = trim_ascii(line);
  if (content.empty()) return end_of_head(ex) ? n : 0;
  if (const auto colon = content.find(':'); colon != std::string_view::npos) {
    ex.block_headers.emplace_back(std::string(content.substr(0, colon)), std::string(trim_ascii(content.substr(colon + 1))));
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (!ex.head_done) return n;  // the body of an answer that is not the final one
  const std::uint64_t cap = ex.request.max_body_bytes;
  // Written so that nothing can overflow: the first test keeps cap - n from wrapping below zero.
  // With a cap of 10 and 7 bytes received, a chunk of 3 passes because 7 > 7 is false; with 8
  // received it is refused because 8 > 7.
  if (n > cap || ex.received > cap - n) {
    ex.too_large = true;
    return 0;
  }
  // Counted before the call below, so the progress given to on_chunk includes the chunk it is
  // receiving.
  ex.received += n;
  const std::string_view chunk(data, n);
  if (ex.request.on_chunk) {
    if (!ex.request.on_chunk(chunk, Progress{ex.received, ex.response.content_length})) {
      ex.aborted = true;
      return 0;
    }
  } else {
    ex.response.body.append(chunk);
  }
  return n;
}

// A timeout here is either curl's total limit or the head deadline, for which perform_watched
// returns the same code. Stops made by the callbacks do not get this far, as transfer handles
// their flags first.
TransferError::Kind classify(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return TransferError::Kind::timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return TransferError::Kind::connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return TransferError::Kind::tls;
    case CURLE_UNSUPPORTED_PROTOCOL: return TransferError::Kind::protocol_refused;
    default: return TransferError::Kind::other;
  }
}

std::optional<std::string> url_host(const std::string& url) {
  CurlUrl u;
  if (!u.set(CURLUPART_URL, url)) return std::nullopt;
  return u.get(CURLUPART_HOST);
}

// curl_easy_perform with what the easy interface cannot do: a deadline on the final answer's head, checked
// between waits on the socket, and a cancel that wakes the wait.
CURLcode perform_watched(CURL* c, Exchange& ex, const std::stop_token& cancel) {
  CURLM* multi = curl_multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  curl_multi_add_handle(multi, c);
  const bool head_limit = ex.request.head_timeout.count() > 0;
  // The clock starts before the connection is made, so name lookup, connecting and followed
  // redirects all count against the head deadline.
  const auto deadline = std::chrono::steady_clock::now() + ex.request.head_timeout;
  CURLcode rc = CURLE_OK;
  {
    // Ends (waiting for a wake-up running on the stopping thread) before the multi handle goes.
    std::stop_callback wake(cancel, [multi] { curl_multi_wakeup(multi); });
    for (;;) {
      // Tested on every round, because the wake-up only ends the wait and does not itself stop the
      // transfer.
      if (cancel.stop_requested()) {
        ex.cancelled = true;
        rc = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        rc = CURLE_OUT_OF_MEMORY;
        break;
      }
      if (running == 0) {
        int left = 0;
        // The multi handle holds a single transfer, so the one finished message carries its
        // result.
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
          if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
        }
        break;
      }
      int wait_ms = 1000;
      if (head_limit && !ex.head_done) {
        // Rounded up so that 0.4 ms left becomes a wait of 1 ms; rounding down would give 0 and
        // report the timeout too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          rc = CURLE_OPERATION_TIMEDOUT;
          break;
        }
        // Waits until the deadline or one second, whichever is sooner: 250 ms left gives 250, 3000
        // ms left gives 1000.
        wait_ms = static_cast<int>(std::min<std::int64_t>(wait_ms, left.count()));
      }
      // A wake-up sent before this call is remembered by curl and makes it return at once, so a
      // stop between the test above and the wait is not lost.
      curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    }
  }
  // The easy handle is detached before the multi handle is destroyed; it still belongs to
  // transfer, which frees it.
  curl_multi_remove_handle(multi, c);
  curl_multi_cleanup(multi);
  return rc;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

}  // namespace

std::string_view to_text(TransferError::Kind kind) {
  switch (kind) {
    case TransferError::Kind::invalid_request: return "invalid request";
    case TransferError::Kind::timeout: return "timeout";
    case TransferError::Kind::connect: return "connect";
    case TransferError::Kind::tls: return "tls";
    case TransferError::Kind::too_large: return "too large";
    case TransferError::Kind::aborted: return "aborted";
    case TransferError::Kind::protocol_refused: return "protocol refused";
    case TransferError::Kind::cancelled: return "cancelled";
    case TransferError::Kind::other: return "other";
  }
  return "other";
}

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (ascii::iequals(k, name)) return v;
  }
  return std::nullopt;
}

bool is_loopback_host(std::string_view host) {
  // An IPv6 host taken from a URL keeps its brackets, so "[::1]" is reduced to "::1" before
  // comparing.
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  if (ascii::iequals(host, "localhost") || host == "::1") return true;
  // 127.0.0.0/8 in dotted form.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  for (std::size_t pos = 0; pos <= host.size();) {
    const auto dot = std::min(host.find('.', pos), host.size());
    auto octet = parse_u64(host.substr(pos, dot - pos));
    if (!octet || *octet > 255) return false;
    ++parts;
    pos = dot + 1;
  }
  return parts == 4;
}

// Installs the new token and keeps the previous one for the destructor to put back. Scopes must
// therefore end on the thread that made them, in reverse order.
CancelScope::CancelScope(std::stop_token token) : outer_(std::exchange(t_cancel, std::move(token))) {}
CancelScope::~CancelScope() { t_cancel = std::move(outer_); }

std::expected<TransferResponse, TransferError> transfer(const TransferRequest& request) {
  const auto invalid = [](std::string why) {
    return std::unexpected(TransferError{TransferError::Kind::invalid_request, std::move(why)});
  };
  // A blank or line break in the method would change the request line, so it is refused before
  // curl sees it.
  if (request.method.empty() || request.method.find_first_of(" \t\r\n") != std::string::npos) {
    return invalid("the request method is not a token");
  }
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || has_line_break(name) || name.find(':') != std::string::npos) {
      return invalid("a request header name is invalid");
    }
    if (has_line_break(value)) return invalid("the value of request header " + name + " contains a line break");
  }

  // The copy keeps one token for the whole call. If it is already stopped, the transfer ends here
  // without touching the network.
  const std::stop_token cancel = t_cancel;
  if (cancel.stop_requested()) return std::unexpected(TransferError{TransferError::Kind::cancelled, kCancelledText});

  global_init_once();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected(TransferError{TransferError::Kind::other, "failed to create an HTTP handle"});
  CURL* c = handle.get();

  Exchange ex{request, {}};
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  const auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next) {
      // On success curl returns the head of the whole list, which may be the pointer already
      // owned. Releasing it first keeps reset from freeing the list just extended.
      headers.release();
      headers.reset(next);
    }
  };
  // Curl reads "Name:" with no value as an order to remove that header; "Name;" is its form for
  // sending the header empty.
  for (const auto& [name, value] : request.headers) add_header(value.empty() ? name + ";" : name + ": " + value);
  // Removes the "Expect: 100-continue" that curl may add to a request with a body, and with it the
  // wait for an interim answer.
  if (request.body) add_header("Expect:");

  curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
  // Keeps curl from using signals for its timeouts, which would be unsuitable in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Otherwise a proxy's answer to CONNECT would reach on_header and be taken for the final
  // answer's head.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (request.redirects == Redirects::https_only) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  }
  // Loopback peers never go through a proxy; others use the proxies of the environment, as libcurl does.
  if (auto host = url_host(request.url); host && is_loopback_host(*host)) {
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  }
  // The request's own CA file wins over the default; with neither, curl's built-in choice stays in
  // force.
  if (const auto ca = request.ca_file ? request.ca_file : default_ca_file()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca->c_str());
  }
  if (request.timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));

  if (request.body) {
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // The size must be set before the body is copied, or curl would measure it with strlen and cut
    // it at the first zero byte.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, request.body->c_str());
  } else if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // This changes only the method name; curl still treats the request as one without a body and
    // adds no Content-Length. send_request supplies that header itself.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // Curl keeps only the pointer, so the list must live until the transfer has ended.
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);

  // Plain curl_easy_perform is enough when there is no head deadline and the token can never be
  // stopped.
  const bool watched = request.head_timeout.count() > 0 || cancel.stop_possible();
  const CURLcode rc = watched ? perform_watched(c, ex, cancel) : curl_easy_perform(c);
  const auto failure = [&](TransferError::Kind kind, std::string text) {
    return std::unexpected(TransferError{kind, std::move(text), ex.head_done, ex.head_done ? ex.response.status : 0});
  };
  // The flags come before rc, because a callback that stops the transfer leaves curl with just a
  // generic write error.
  if (ex.cancelled) return failure(TransferError::Kind::cancelled, kCancelledText);
  if (ex.stopped_after_head) return std::move(ex.response);
  if (ex.too_large) return failure(TransferError::Kind::too_large, "the response body exceeds the size limit");
  if (ex.aborted) return failure(TransferError::Kind::aborted, "the transfer was aborted by its receiver");
  // Curl's detailed message is preferred. The buffer is empty when perform_watched ended the
  // transfer itself, as on the head deadline, and the general text for the code is used then.
  if (rc != CURLE_OK) return failure(classify(rc), error_buffer[0] ? error_buffer : curl_easy_strerror(rc));
  if (!ex.head_done) return failure(TransferError::Kind::other, "no response head was received");
  return std::move(ex.response);
}

}  // namespace wexo::http
