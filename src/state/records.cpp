/*
 * Turns the status, selection, progress and traffic records into JSON. The status and selection
 * builders are templates over the JSON type, so one body serves both forms: json sorts its keys,
 * ordered_json keeps the order of the assignments. Moving an assignment therefore changes the
 * event text but not the channel value.
 */
#include "state/records.hpp"

#include "lib/json_text.hpp"

namespace wexo::state {
namespace {

// An absent value becomes an explicit null, so its key is still written.
template <class J, class T>
J optional_value(const std::optional<T>& v) {
  return v ? J(*v) : J(nullptr);
}

template <class J>
J vpn_status(const VpnStatus& s) {
  J out = J::object();
  out["state"] = s.state;
  out["detail"] = optional_value<J>(s.detail);
  out["connectedAtMs"] = optional_value<J>(s.connectedAtMs);
  return out;
}

template <class J>
J selection(const SelectionPayload& s) {
  J out = J::object();
  out["mode"] = s.mode ? J(to_text(*s.mode)) : J(nullptr);
  out["nodeId"] = optional_value<J>(s.nodeId);
  return out;
}

using json_text::compact;

}  // namespace

json VpnStatus::to_value() const { return vpn_status<json>(*this); }
std::string VpnStatus::write_json() const { return compact(vpn_status<ordered_json>(*this)); }

json SelectionPayload::to_value() const { return selection<json>(*this); }
std::string SelectionPayload::write_json() const { return compact(selection<ordered_json>(*this)); }

std::string RuntimeProgress::write_json() const {
  ordered_json out = ordered_json::object();
  out["state"] = state;
  out["progress"] = progress ? ordered_json(static_cast<unsigned>(*progress)) : ordered_json(nullptr);
  out["detail"] = optional_value<ordered_json>(detail);
  return compact(out);
}

// Braced pairs that each start with a string make an object here, not an array.
json TrafficSample::to_value() const {
  return json{{"uploadTotal", uploadTotal}, {"downloadTotal", downloadTotal}, {"sampledAtMs", sampledAtMs}};
}

}  // namespace wexo::state
