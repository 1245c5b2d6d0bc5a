/*
 * Sends JSON requests to the local service and sorts what comes back into a JSON value or an
 * AppError. service_request builds address and headers and reads the reply; a failure status goes
 * through service_error, which translates the service's error names into the program's codes.
 * ensure_service_ready builds on the health check: it asks first, starts the service through the
 * manager if needed, polls, and finally queries the state again to choose its error.
 */
#include "vpn_service/service_client.hpp"

#include "http/send_request.hpp"
#include "lib/ascii.hpp"
#include "lib/json_strict.hpp"
#include "lib/unicode.hpp"
#include "vpn_service/errors.hpp"
#include "vpn_service/service_control.hpp"
#include "vpn_service/service_settings.hpp"

namespace wexo::vpn_service {
namespace {

// The Content-Type when it is visible ASCII (tabs allowed), lower-cased; else empty.
std::string content_type(const http::Reply& reply) {
  auto value = reply.header("Content-Type");
  if (!value) return {};
  for (char& c : *value) {
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return {};
    // Lower-cased so that the search in service_request also finds "Application/JSON".
    c = ascii::to_lower(c);
  }
  return std::move(*value);
}

bool is_blank(std::string_view text) { return unicode::trim(text).empty(); }

std::optional<std::string> non_empty_string_member(const json& value, const char* key) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  // Returns a copy, because service_error moves the whole body into the details while it still
  // uses the name and the message.
  return it->get<std::string>();
}

std::string program_code(std::string_view service_code) {
  // Several service names share one code, so the exact name can be told only from "serviceError"
  // in the error's details.
  static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
      {"validation_error", "WINDOWS_VPN_SERVICE_RESPONSE_ERROR"},
      {"runtime_not_running", "VPN_NOT_CONNECTED"},
      {"runtime_stop_failed", "VPN_STOP_FAILED"},
      {"runtime_stop_timeout", "VPN_STOP_TIMEOUT"},
      {"runtime_start_failed", "VPN_START_FAILED"},
      {"runtime_job_assign_failed", "VPN_START_FAILED"},
      {"runtime_control_unreachable", "MIHOMO_CONTROL_UNREACHABLE"},
      {"runtime_control_invalid_json", "MIHOMO_CONTROL_RESPONSE_ERROR"},
      {"runtime_control_response_error", "MIHOMO_CONTROL_RESPONSE_ERROR"},
  };
  for (const auto& [name, code] : kCodes) {
    if (name == service_code) return std::string(code);
  }
  // A name outside the table stays recognisable: "runtime_busy" becomes
  // "WINDOWS_SERVICE_RUNTIME_BUSY". Only a to z are raised; other bytes are kept as they are.
  std::string code(errors::kServicePrefix);
  for (char c : service_code) code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return code;
}

}  // namespace

AppError service_error(std::string_view method, std::string_view url, long status, std::string_view body) {
  // A body that does not parse leaves service_body null, so the general code and message apply,
  // while the raw text and the status still reach the details.
  auto parsed = json_strict::parse(body);
  json service_body = nullptr;
  if (parsed) {
    json_strict::forget_repeated_keys(*parsed);
    service_body = std::move(*parsed);
  }
  // An empty `error` or `message` counts as absent.
  const auto name = non_empty_string_member(service_body, "error");
  const auto message = non_empty_string_member(service_body, "message");
  return AppError::make(name ? program_code(*name) : std::string(errors::kResponseErrorCode),
                        message.value_or(std::string(errors::kRequestFailedMessage)),
                        json{{"method", method},
                             {"url", url},
                             {"status", status},
                             {"body", body},
                             {"serviceError", std::move(service_body)}});
}

Result<json> service_request(std::string_view method, std::string_view path, const std::optional<json>& body,
                             std::uint64_t timeout_ms) {
  std::string url = control_base_url();
  // The slash is added only when missing, so "healthz" and "/healthz" lead to the same address.
  if (!path.starts_with('/')) url += '/';
  url += path;

  http::Headers headers;
  if (body) headers.emplace_back("Content-Type", "application/json");
  // Without a secret the request still goes out, just with no Authorization header.
  if (auto secret = control_secret()) headers.emplace_back("Authorization", "Bearer " + *secret);

  // Only transport failures return here; a failure status still arrives as a reply and is handled
  // below.
  auto reply = TRY(http::send_request(method, url, headers, body, timeout_ms,
                                      {errors::kTimeoutCode, errors::kTimeoutMessage},
                                      {errors::kUnreachableCode, errors::kUnreachableMessage}));

  const std::string type = content_type(reply);
  // A body that could not be read counts as empty.
  const std::string text = reply.text();
  // Tested before the content type, so the body of a failure is searched for an error name even
  // when it is not labelled as JSON.
  if (!reply.success()) return std::unexpected(service_error(method, url, reply.status, text));
  // A search rather than a comparison, so that "application/json; charset=utf-8" counts as JSON.
  // Plain text with a 2xx status is a success with an empty object, which lets a health reply of
  // "ok" pass.
  if (is_blank(text) || type.find("application/json") == std::string::npos) return json::object();
  auto parsed = json_strict::parse(text);
  if (!parsed) {
    return fail(std::string(errors::kResponseErrorCode), std::string(errors::kInvalidJsonMessage),
                json{{"method", method}, {"url", url}, {"reason", parsed.error()}, {"body", text}});
  }
  json_strict::forget_repeated_keys(*parsed);
  return std::move(*parsed);
}

// The content of the reply does not matter, but a 2xx that claims JSON and does not parse counts
// as unhealthy.
bool service_healthy() { return service_request("GET", kHealthPath, std::nullopt, request_timeout_ms()).has_value(); }

Status ensure_service_ready(platform::ServiceManager& manager, lib::Clock& clock) {
  if (service_healthy()) return {};
  const std::string name = service_name();
  const auto missing = [&] {
    return fail(std::string(errors::kMissingCode), std::string(errors::kMissingMessage), json{{"serviceName", name}});
  };
  const auto state = query_service_state(manager);
  if (state == platform::ServiceState::missing) return missing();
  // A service reported running is not started again; it may only need time to answer. Whether a
  // start worked is judged by the health checks that follow.
  if (state != platform::ServiceState::running) start_service(manager);
  for (int attempt = 0; attempt < kReadyAttempts; ++attempt) {
    // The pause comes before the check, so a service just started gets 500 ms first. Eight rounds
    // make 4 seconds of pauses, plus the time the requests take.
    clock.sleep_ms(kReadyPauseMs);
    if (service_healthy()) return {};
  }
  // Queried afresh because the state may have changed during the wait; the error then shows where
  // the service ended up.
  const auto final_state = query_service_state(manager);
  if (final_state == platform::ServiceState::missing) return missing();
  return fail(std::string(errors::kStartFailedCode), std::string(errors::kStartFailedMessage),
              json{{"serviceName", name}, {"state", to_text(final_state)}});
}

}  // namespace wexo::vpn_service
