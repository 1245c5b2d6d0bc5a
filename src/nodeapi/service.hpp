// Requests to the account service: an HTTPS GET of the compiled-in endpoint with `act` (and, except for a
// new-key request, `key`) in the query, answered by JSON that is decoded into the caller's record.
//
// The key travels in the query because the service's protocol puts it there; that URL is never logged nor
// put into an error's details.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "nodeapi/account.hpp"
#include "nodeapi/aux_records.hpp"

namespace wexo::nodeapi {

inline constexpr std::uint64_t kMaxResponseBytes = 4'194'304;
inline constexpr std::chrono::milliseconds kRequestTimeLimit{15'000};

// Record types that can be an answer: `static std::expected<T, std::string> from_json(std::string_view)`.
template <class T>
concept Answer = requires(std::string_view text) {
  { T::from_json(text) } -> std::same_as<std::expected<T, std::string>>;
};

// The endpoint with `act` and the optional `key` appended, form-encoded.
std::string request_url(std::string_view endpoint, std::string_view action, std::optional<std::string_view> key);

// application/x-www-form-urlencoded serialisation of one name or value.
std::string form_encode(std::string_view text);

// The body of a 2xx answer, or the request's AppError; a time limit turns into NODE_API_TIMEOUT.
Result<std::string> fetch_answer_body(std::string_view action, std::optional<std::string_view> key,
                                      std::optional<std::chrono::milliseconds> limit);

AppError malformed_answer(std::string_view action, std::string reason);
AppError timeout_error(std::string_view action, std::chrono::milliseconds limit);

// kRequestTimeLimit, or the test seam's limit.
std::chrono::milliseconds request_time_limit();

// One request without a time limit of its own.
template <Answer T>
Result<T> call_node_api(std::string_view action, std::optional<std::string_view> key) {
  auto body = TRY(fetch_answer_body(action, key, std::nullopt));
  auto answer = T::from_json(body);
  if (!answer) return std::unexpected(malformed_answer(action, std::move(answer.error())));
  return std::move(*answer);
}

// The same under the 15 s limit, which covers sending, the whole body and decoding.
template <Answer T>
Result<T> call_node_api_with_timeout(std::string_view action, std::optional<std::string_view> key) {
  const auto limit = request_time_limit();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto body = TRY(fetch_answer_body(action, key, limit));
  auto answer = T::from_json(body);
  if (std::chrono::steady_clock::now() > deadline) return std::unexpected(timeout_error(action, limit));
  if (!answer) return std::unexpected(malformed_answer(action, std::move(answer.error())));
  return std::move(*answer);
}

// "info" with a validated key; a blank uuid is malformed.
Result<MeResponse> fetch_account_info(std::string_view key);
// One of "get_reset_url", "get_buypro_url", "get_activate_url" with a validated key; the link trimmed.
Result<std::string> fetch_action_url(std::string_view action, std::string_view key);
// "activate" or "reset"; the answer's content is dropped.
Status run_account_action(std::string_view action, std::string_view key);
// "getakey", sent without a key.
Result<GetAKeyResponse> request_new_key();
// "get_mihomo_core_url" with the key, under the 15 s limit.
Result<MihomoCoreResponse> fetch_core_list(std::string_view key);

#ifdef WEXO_TEST_SEAMS
namespace testing {
// Endpoint and time limit of the requests; nullopt restores the built-in value.
void set_endpoint(std::optional<std::string> url);
void set_time_limit(std::optional<std::chrono::milliseconds> limit);
}  // namespace testing
#endif

}  // namespace wexo::nodeapi
