/*
 * Sends five routes to one handler, which checks the bearer secret, then looks for a scripted
 * reply, then falls back to built-in behaviour. The built-in start and stop set `running`, which
 * the status route reports; a scripted reply returns before that.
 */
#include "support/fake_vpn_service.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace wexo::testing {

FakeVpnService::FakeVpnService() {
  for (const char* route : {"GET /healthz", "GET /v1/runtime/status", "POST /v1/runtime/start", "POST /v1/runtime/stop",
                            "POST /v1/runtime/install"}) {
    const std::string r(route);
    const auto space = r.find(' ');
    // r is captured by value because it ends with this loop pass; "GET /healthz" splits into "GET"
    // and "/healthz".
    on(r.substr(0, space), r.substr(space + 1),
       [this, r](const httplib::Request& req, httplib::Response& res) { handle(r, req, res); });
  }
}

FakeVpnService::~FakeVpnService() {
  script_.release();
  // Joins the server thread while script_ and secret_ still exist; the base destructor runs after
  // they are gone.
  stop();
}

void FakeVpnService::require_secret(std::optional<std::string> secret) {
  std::lock_guard lock(secret_mutex_);
  secret_ = std::move(secret);
}

void FakeVpnService::handle(const std::string& route, const httplib::Request& req, httplib::Response& res) {
  {
    std::lock_guard lock(secret_mutex_);
    // Comes before the script, so a 401 uses up no scripted reply.
    if (secret_ && req.get_header_value("Authorization") != "Bearer " + *secret_) {
      res.status = 401;
      res.set_content(R"({"error":"unauthorized","message":"A valid bearer secret is required."})",
                      "application/json");
      return;
    }
  }
  if (auto scripted = script_.next(route)) {
    script_.apply(std::move(*scripted), res);
    return;
  }
  // Install has no branch below, so it answers this empty object with 200.
  nlohmann::json reply = nlohmann::json::object();
  if (route == "GET /healthz") {
    reply = {{"ok", true}};
  } else if (route == "GET /v1/runtime/status") {
    const bool r = running.load();
    reply = {{"running", r}, {"state", r ? "running" : "stopped"}};
    if (r) reply["startedAt"] = started_at.load();
  } else if (route == "POST /v1/runtime/start") {
    if (on_start) {
      // With exceptions off, a malformed body gives a non-object, and the hook gets an empty path.
      const auto body = nlohmann::json::parse(req.body, nullptr, false);
      on_start(body.is_object() ? body.value("configPath", "") : "");
    }
    running = true;
    reply = {{"ok", true}};
  } else if (route == "POST /v1/runtime/stop") {
    running = false;
    reply = {{"running", false}};
  }
  res.status = 200;
  res.set_content(reply.dump(), "application/json");
}

}  // namespace wexo::testing
