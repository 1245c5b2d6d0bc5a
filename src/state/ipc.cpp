/*
 * Decodes the argument of an invoke call through a field table, and builds the reply by hand
 * around an already serialized value or error, which fixes the order of its three keys.
 */
#include "state/ipc.hpp"

#include "lib/json_strict.hpp"
#include "lib/json_text.hpp"

namespace wexo::state {
namespace js = json_strict;
namespace {

constexpr js::Field<IpcInvokeRequest> kFields[] = {
    {"channel", true, [](const json& v, IpcInvokeRequest& r) { return js::read_string(v, r.channel); }},
    {"payload", false,
     [](const json& v, IpcInvokeRequest& r) {
       // Copied as it stands, with no check of its type. The empty string returned below means no
       // error.
       r.payload = v;
       js::forget_repeated_keys(r.payload);
       return std::string{};
     }},
};
constexpr js::Record<IpcInvokeRequest> kRecord{"struct IpcInvokeRequest", kFields, 1};

}  // namespace

std::expected<IpcInvokeRequest, std::string> IpcInvokeRequest::from_command_arg(const json& arg) {
  return js::decode(kRecord, arg);
}

std::string IpcResponse::to_json() const {
  std::string out;
  out.reserve(128);
  if (result) {
    out += R"({"ok":true,"data":)";
    out += json_text::compact(*result);
    out += R"(,"error":null})";
  } else {
    out += R"({"ok":false,"data":null,"error":)";
    result.error().write_json(out);
    out += '}';
  }
  return out;
}

}  // namespace wexo::state
