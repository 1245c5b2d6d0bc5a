/*
 * Reads the service's status replies into what the user sees, and stops the core with a bounded
 * wait. The small readers at the top treat a missing or wrongly typed member as no value instead
 * of throwing. probe_runtime_report fetches one reply and passes it to report_from_reply, together
 * with the control API check as a function. stop_runtime posts the stop and, when the answer does
 * not settle the matter, lets wait_for_runtime_stop poll the status path.
 */
#include "vpn_service/runtime_status.hpp"

#include <charconv>
#include <cmath>

#include "control_api/client.hpp"
#include "lib/logging.hpp"
#include "lib/unicode.hpp"
#include "vpn_service/errors.hpp"
#include "vpn_service/service_client.hpp"
#include "vpn_service/service_control.hpp"
#include "vpn_service/service_settings.hpp"

namespace wexo::vpn_service {
namespace {

// The pointer reaches into value, so it must not outlive the reply or be kept across a change to
// it.
const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// Keeps "no answer" apart from false. The stop functions rely on this: a null or the text "false"
// must not pass for a stopped core.
std::optional<bool> bool_member(const json& value, const char* key) {
  const json* m = member(value, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

std::optional<std::uint64_t> from_double(double v) {
  if (!std::isfinite(v) || v < 0) return std::nullopt;
  // The bound is 2^64, which a double holds exactly, unlike UINT64_MAX. Casting a value this large
  // would be undefined, so it is capped; below it the fraction is cut off, and 1500.9 gives 1500.
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(std::trunc(v));
}

// Sign, digits with an optional fraction (or a fraction alone), optional exponent.
bool is_decimal_number(std::string_view s) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // the empty text fail.
  std::size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  // Anything left over makes the text invalid, such as the "x10" of "0x10".
  return i == s.size();
}

std::optional<std::uint64_t> from_text(std::string_view text) {
  auto s = unicode::trim(text);
  // Checked before parsing because from_chars also accepts "inf" and "nan". It refuses a leading
  // plus, which is why that is removed next: " +1.5e3 " ends as 1500.
  if (!is_decimal_number(s)) return std::nullopt;
  if (s.starts_with('+')) s.remove_prefix(1);
  double v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too small to hold is zero (or minus zero); too large is not finite.
    const auto e = s.find_first_of("eE");
    // from_chars reports both cases with the same error and leaves v unchanged, so the sign of the
    // exponent decides: "1e-400" becomes 0, "1e400" gives no value.
    const bool tiny = e != std::string_view::npos && s.substr(e + 1).starts_with('-');
    if (!tiny) return std::nullopt;
    v = 0;
  } else if (ec != std::errc() || ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return from_double(v == 0 ? 0.0 : v);  // minus zero counts as zero
}

}  // namespace

// Integers keep their own branches because a double loses digits above 2^53. The number
// 1700000000000 and the text "1.7e12" give the same time; negative values and other types give
// none.
std::optional<std::uint64_t> started_at_ms(const json& value) {
  switch (value.type()) {
    case json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case json::value_t::number_integer: {
      const auto v = value.get<std::int64_t>();
      if (v < 0) return std::nullopt;
      return static_cast<std::uint64_t>(v);
    }
    case json::value_t::number_float: return from_double(value.get<double>() == 0 ? 0.0 : value.get<double>());
    case json::value_t::string: return from_text(value.get_ref<const std::string&>());
    default: return std::nullopt;
  }
}

RuntimeReport report_from_reply(const json& reply, const std::function<bool()>& core_answers) {
  const bool running = bool_member(reply, "running").value_or(false);
  std::optional<std::string> detail;
  if (const json* d = member(reply, "detail"); d && d->is_string()) {
    if (const auto trimmed = unicode::trim(d->get_ref<const std::string&>()); !trimmed.empty()) {
      detail = std::string(trimmed);
    }
  }
  std::string service_state;
  if (const json* s = member(reply, "state"); s && s->is_string()) {
    service_state = std::string(unicode::trim(s->get_ref<const std::string&>()));
  } else {
    service_state = running ? "running" : "stopped";
  }

  // Taken from the reply alone, so it can differ from the status: state "running" with `running`
  // false and no detail gives process true but status "disconnected".
  const bool process = running || service_state == "starting" || service_state == "running" ||
                       service_state == "stopping" || service_state == "error";
  state::VpnStatus status;
  if (service_state == "error") {
    status.state = "error";
  } else if (service_state == "running" && running) {
    if (core_answers()) {
      status.state = "connected";
    } else {
      status.state = "error";
      // Replaces any detail the service sent, which would not explain why a core reported as
      // running is shown as an error.
      detail = std::string(errors::kNotControlledDetail);
    }
  } else if (service_state == "starting") {
    status.state = "connecting";
  } else if (service_state == "stopping") {
    // A core on its way down still shows as connected, start time included, until a reply with
    // another state arrives.
    status.state = "connected";
  } else {
    // A detail on a core that does not run is read as the reason for it: `running` false with
    // detail "exit 1" gives "error", without the detail "disconnected".
    status.state = !running && detail ? "error" : "disconnected";
  }
  status.detail = std::move(detail);
  if (status.state == "connected") {
    if (const json* at = member(reply, "startedAt")) status.connectedAtMs = started_at_ms(*at);
  }
  return RuntimeReport{std::move(status), process};
}

Result<RuntimeReport> probe_runtime_report() {
  auto reply = TRY(service_request("GET", kStatusPath, std::nullopt, request_timeout_ms()));
  return report_from_reply(reply, [] { return control_api::probe_version(); });
}

bool wait_for_runtime_stop(lib::Clock& clock) {
  // The cap bounds the whole wait: 8 requests of at most 1000 ms and 7 pauses of 500 ms come to
  // about 11.5 seconds.
  const std::uint64_t limit = std::min(request_timeout_ms(), kStopWaitRequestCapMs);
  for (int attempt = 1; attempt <= kStopWaitAttempts; ++attempt) {
    auto reply = service_request("GET", kStatusPath, std::nullopt, limit);
    if (reply) {
      const auto running = bool_member(*reply, "running");
      // An empty optional does not equal false, so only an explicit false ends the wait. A reply
      // without a boolean skips the pause but still uses up an attempt, which keeps the loop
      // finite.
      if (running == false) return true;
      if (!running) continue;  // no boolean answer: ask again at once
    }
    if (attempt < kStopWaitAttempts) clock.sleep_ms(kStopWaitPauseMs);
  }
  return false;
}

Status stop_runtime(platform::ServiceManager& manager, lib::Clock& clock) {
  auto reply = service_request("POST", kStopPath, std::nullopt, stop_timeout_ms());
  if (reply) {
    if (bool_member(*reply, "running") == false) return {};
    if (wait_for_runtime_stop(clock)) return {};
    // The details carry the reply to the stop request, not the last status reply of the wait.
    return fail(std::string(errors::kStopTimeoutCode), std::string(errors::kStopTimeoutMessage),
                json{{"response", std::move(*reply)}});
  }
  AppError error = std::move(reply.error());
  // An unreachable service that the service manager does not report running has no core to stop, and the
  // wait would only poll the same unreachable service (seconds of a frozen window on the way out).
  if (error.code == errors::kUnreachableCode && query_service_state(manager) != platform::ServiceState::running) {
    log::warn(kLogTarget, "[vpn] Windows VPN service is unreachable and not running; treating stop as already satisfied: {}",
              error.fmt_debug());
    return {};
  }
  // The stop request can fail although the core did stop, for instance by timing out, so the
  // status has the last word. The first error is returned only when the wait sees no stop.
  if (wait_for_runtime_stop(clock)) {
    log::warn(kLogTarget, "[vpn] Windows stop request returned an error after the runtime stopped: {}",
              error.fmt_debug());
    return {};
  }
  return std::unexpected(std::move(error));
}

}  // namespace wexo::vpn_service
