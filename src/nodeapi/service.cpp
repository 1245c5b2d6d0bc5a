/*
 * Builds the request URL, runs the transfer and sorts each failure into an error code. The helpers
 * near the end go through call_node_api_with_timeout, which gets the body from fetch_answer_body,
 * decodes it with the record's from_json and reports a decoding failure through malformed_answer.
 * Test builds can replace the endpoint and the time limit, both read afresh for a request.
 */
#include "nodeapi/service.hpp"

#include <mutex>

#include "constants/api_url.hpp"
#include "http/transfer.hpp"
#include "lib/percent_encode.hpp"
#include "lib/unicode.hpp"
#include "nodeapi/account_key.hpp"

namespace wexo::nodeapi {
namespace {

#ifdef WEXO_TEST_SEAMS
// Guards both overrides below. Readers copy the value out under the lock, so a change affects
// later lookups and not a transfer already running.
std::mutex g_seams;
std::optional<std::string> g_endpoint;
std::optional<std::chrono::milliseconds> g_time_limit;
#endif

std::string endpoint() {
#ifdef WEXO_TEST_SEAMS
  std::lock_guard lock(g_seams);
  if (g_endpoint) return *g_endpoint;
#endif
  return constants::api_url();
}



json action_details(std::string_view action) { return json{{"action", action}}; }

AppError network_error(std::string_view action, const http::TransferError& err) {
  const bool timeout = err.kind == http::TransferError::Kind::timeout;
  // Once the response head has arrived the service was reached, so the message speaks of reading
  // and isConnect is left out.
  if (err.head_received) {
    return AppError::make("NODE_API_NETWORK_ERROR", "Failed to read the Wexo account response",
                          json{{"action", action}, {"isTimeout", timeout}});
  }
  // A failed TLS handshake counts as a connection failure too.
  const bool connect = err.kind == http::TransferError::Kind::connect || err.kind == http::TransferError::Kind::tls;
  return AppError::make("NODE_API_NETWORK_ERROR", "Failed to contact the Wexo account service",
                        json{{"action", action}, {"isConnect", connect}, {"isTimeout", timeout}});
}

}  // namespace

std::string form_encode(std::string_view text) { return percent::encode(text, "*-._", true); }

// A base of "b?x=1#f" with action "info" gives "b?x=1&act=info"; a base that already ends in "?"
// gets no separator.
std::string request_url(std::string_view base, std::string_view action, std::optional<std::string_view> key) {
  std::string url(base);
  // A fragment is not sent to the server, so parameters appended after it would be lost.
  if (const auto hash = url.find('#'); hash != std::string::npos) url.resize(hash);
  const auto q = url.find('?');
  url += q == std::string::npos ? "?" : (q + 1 == url.size() ? "" : "&");
  // Encoding keeps an "&" or "=" inside a value from starting another parameter.
  url += "act=" + form_encode(action);
  if (key) url += "&key=" + form_encode(*key);
  return url;
}

std::chrono::milliseconds request_time_limit() {
#ifdef WEXO_TEST_SEAMS
  std::lock_guard lock(g_seams);
  if (g_time_limit) return *g_time_limit;
#endif
  return kRequestTimeLimit;
}

AppError timeout_error(std::string_view action, std::chrono::milliseconds limit) {
  return AppError::make("NODE_API_TIMEOUT", "The Wexo account request timed out",
                        json{{"action", action}, {"timeoutMs", limit.count()}});
}

AppError malformed_answer(std::string_view action, std::string reason) {
  return AppError::make("NODE_API_MALFORMED_RESPONSE", "The Wexo account service returned malformed data",
                        json{{"action", action}, {"reason", std::move(reason)}});
}

// Transfer failures are sorted first, then the status; only a 2xx answer hands its body on.
Result<std::string> fetch_answer_body(std::string_view action, std::optional<std::string_view> key,
                                      std::optional<std::chrono::milliseconds> limit) {
  http::TransferRequest request;
  request.url = request_url(endpoint(), action, key);
  request.max_body_bytes = kMaxResponseBytes;
  request.redirects = http::Redirects::https_only;
  request.body_only_on_success = true;
  if (limit) request.timeout = *limit;
  auto response = http::transfer(request);
  if (!response) {
    const auto& err = response.error();
    // Only a limit set by the caller yields the timeout code. Without one, a timeout falls through
    // to network_error and shows as isTimeout.
    if (limit && err.kind == http::TransferError::Kind::timeout) {
      return std::unexpected(timeout_error(action, *limit));
    }
    if (err.kind == http::TransferError::Kind::too_large) {
      return fail("NODE_API_RESPONSE_TOO_LARGE", "The Wexo account response exceeded the size limit",
                  action_details(action));
    }
    return std::unexpected(network_error(action, err));
  }
  // Must precede the general status check, which would report a rejected key as a plain HTTP
  // error.
  if (response->status == 401 || response->status == 403) return fail("KEY_INVALID", "The account key was rejected");
  if (response->status < 200 || response->status > 299) {
    return fail("NODE_API_HTTP_ERROR", "The Wexo account service returned an error",
                json{{"action", action}, {"status", response->status}});
  }
  return std::move(response->body);
}

// The trimmed key from validation is what gets sent, and a key of bad form fails before any
// request is made.
Result<MeResponse> fetch_account_info(std::string_view key) {
  auto valid = TRY(validate_account_key(key));
  auto account = call_node_api_with_timeout<MeResponse>("info", valid);
  if (!account) return account;
  // The encoding is checked before trimming, which reads the text as code points.
  if (!unicode::is_valid_utf8(account->uuid) || unicode::trim(account->uuid).empty()) {
    return fail("NODE_API_MALFORMED_RESPONSE", "The Wexo account response is missing its account UUID",
                action_details("info"));
  }
  return account;
}

Result<std::string> fetch_action_url(std::string_view action, std::string_view key) {
  auto valid = TRY(validate_account_key(key));
  auto answer = TRY(call_node_api_with_timeout<ActionUrlResponse>(action, valid));
  const auto url = unicode::trim(answer.url);
  if (url.empty()) {
    return fail("NODE_API_MALFORMED_RESPONSE", "The Wexo account service returned an empty URL",
                action_details(action));
  }
  return std::string(url);
}

// Sends the key as given, without the form check of the two functions above. A 2xx answer whose
// body is not JSON still fails as malformed.
Status run_account_action(std::string_view action, std::string_view key) {
  auto answer = TRY(call_node_api_with_timeout<AnyJsonValue>(action, key));
  return {};
}

Result<GetAKeyResponse> request_new_key() { return call_node_api_with_timeout<GetAKeyResponse>("getakey", std::nullopt); }

// The answer lists every target; select_core_artifact picks and checks one.
Result<MihomoCoreResponse> fetch_core_list(std::string_view key) {
  return call_node_api_with_timeout<MihomoCoreResponse>("get_mihomo_core_url", key);
}

#ifdef WEXO_TEST_SEAMS
namespace testing {
// Takes effect from the next request that looks the endpoint up.
void set_endpoint(std::optional<std::string> url) {
  std::lock_guard lock(g_seams);
  g_endpoint = std::move(url);
}
void set_time_limit(std::optional<std::chrono::milliseconds> limit) {
  std::lock_guard lock(g_seams);
  g_time_limit = limit;
}
}  // namespace testing
#endif

}  // namespace wexo::nodeapi
