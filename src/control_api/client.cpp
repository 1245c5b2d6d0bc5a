/*
 * Talks to the core over loopback HTTP and turns its answers into typed results. The operations go
 * through request, which fetches the process-wide secret and hands over to request_with_secret,
 * where address, headers and the transport's error texts are put together. A non-2xx status counts
 * as a successful transfer there, so each operation checks reply.success() itself before it uses
 * the body.
 */
#include "control_api/client.hpp"

#include "control_api/endpoint.hpp"
#include "control_api/errors.hpp"
#include "lib/json_strict.hpp"
#include "mihomo_config/urls.hpp"

namespace wexo::control_api {
namespace {

// Reads one counter leniently: a non-object value, a missing key, -5 and 12.0 all give 0, while 12
// gives 12.
std::uint64_t counter(const json& value, const char* key) {
  if (!value.is_object()) return 0;
  const auto it = value.find(key);
  if (it == value.end()) return 0;
  // Unsigned comes first because is_number_integer is also true for unsigned values, and one above
  // the int64 range would not survive the signed read below.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return 0;
}

// The body as one JSON value; the error text when it could not be read or parsed.
std::expected<json, std::string> body_json(const http::Reply& reply) {
  if (reply.body_error) return std::unexpected(*reply.body_error);
  auto parsed = TRY(json_strict::parse(reply.text()));
  json_strict::forget_repeated_keys(parsed);
  return parsed;
}

}  // namespace

Result<http::Reply> request_with_secret(std::string_view method, std::string_view path, const std::optional<json>& body,
                                        std::uint64_t timeout_ms, std::string_view secret) {
  return http::send_request(method, base_url() + std::string(path), controller_headers(body.has_value(), secret), body,
                            timeout_ms, {errors::kTimeoutCode, errors::kTimeoutMessage},
                            {errors::kUnreachableCode, errors::kUnreachableMessage});
}

Result<http::Reply> request(std::string_view method, std::string_view path, const std::optional<json>& body,
                            std::uint64_t timeout_ms) {
  // Without a secret nothing is sent; the caller gets the secret's own error.
  auto secret = TRY(control_api_secret());
  return request_with_secret(method, path, body, timeout_ms, secret);
}

bool probe_version() {
  auto reply = request("GET", "/version", std::nullopt, kProbeTimeoutMs);
  // A missing secret, a timeout, a refused connection and a non-2xx status all end up as false.
  return reply && reply->success();
}

Status select_proxy(std::string_view group, std::string_view outbound) {
  auto reply =
      TRY(request("PUT", "/proxies/" + encode_path_segment(group), json{{"name", outbound}}, kSelectTimeoutMs));
  if (reply.success()) return {};
  return fail(std::string(errors::kSelectorCode), std::string(errors::kSelectorMessage),
              json{{"group", group}, {"outbound", outbound}, {"status", reply.status}, {"body", reply.text()}});
}

Result<TrafficTotals> traffic_totals() {
  auto reply = TRY(request("GET", "/connections", std::nullopt, kConnectionsTimeoutMs));
  if (!reply.success()) {
    return fail(std::string(errors::kTrafficCode), std::string(errors::kTrafficMessage), json{{"status", reply.status}});
  }
  auto value = body_json(reply);
  if (!value) {
    return fail(std::string(errors::kBadResponseCode), std::string(errors::kBadConnectionsMessage),
                json{{"reason", value.error()}});
  }
  // A body that parses but is not an object gives totals of 0 and 0, not an error.
  return TrafficTotals{counter(*value, "uploadTotal"), counter(*value, "downloadTotal")};
}

Result<json> test_group_delay(std::string_view group) {
  // The tested URL is itself a query value, so its ":" and "/" are encoded too. The core gets 5000
  // ms for the test while the request waits 8000 ms, which leaves 3000 ms for the core to report
  // its result.
  const std::string path = "/group/" + encode_path_segment(group) + "/delay?url=" +
                           encode_path_segment(mihomo_config::kConnectivityCheckUrl) +
                           "&timeout=" + std::to_string(kCoreDelayTestMs);
  auto reply = TRY(request("GET", path, std::nullopt, kDelayTimeoutMs));
  if (!reply.success()) {
    return fail(std::string(errors::kDelayCode), std::string(errors::kDelayMessage),
                json{{"group", group}, {"status", reply.status}, {"body", reply.text()}});
  }
  auto value = body_json(reply);
  if (!value) {
    return fail(std::string(errors::kBadResponseCode), std::string(errors::kBadDelayMessage),
                json{{"reason", value.error()}});
  }
  if (!value->is_object()) {
    return fail(std::string(errors::kBadResponseCode), std::string(errors::kInvalidDelayMessage));
  }
  return std::move(*value);
}

}  // namespace wexo::control_api
