/*
 * Imitates the core's control API on top of FakePeer by registering no routes and handling each
 * request as unmatched. A request is logged, checked for the bearer secret, mapped to a route
 * name, and then answered by the next scripted reply or, without one, by a built-in default.
 * Accepted proxy selections are kept for the test to read. mutex_ guards the logs and the known
 * proxies, since handlers run on server threads.
 */
#include "support/fake_core_api.hpp"

#include <algorithm>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace wexo::testing {

FakeCoreApi::FakeCoreApi(std::string secret) : secret_(std::move(secret)) {
  on_unmatched([this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
}

FakeCoreApi::~FakeCoreApi() {
  // stop() waits for the server thread, so replies that may still be waiting are let go first.
  // Both run here because handle() uses members that are gone by the time the base destructor
  // runs.
  script_.release();
  stop();
}

void FakeCoreApi::know_proxies(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  known_proxies_ = std::move(names);
}

std::vector<FakeCoreApi::Selection> FakeCoreApi::selections() const {
  std::lock_guard lock(mutex_);
  return selections_;
}

std::vector<std::string> FakeCoreApi::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void FakeCoreApi::handle(const httplib::Request& req, httplib::Response& res) {
  {
    std::lock_guard lock(mutex_);
    // Logged before the secret is checked, so requests refused with 401 or 404 appear in targets()
    // too.
    targets_.push_back(req.target);
  }
  if (req.get_header_value("Authorization") != "Bearer " + secret_) {
    res.status = 401;
    res.set_content(R"({"message":"Unauthorized"})", "application/json");
    return;
  }
  const std::string& path = req.path;  // decoded
  std::string route;
  if (req.method == "GET" && path == "/version") {
    route = "version";
  } else if (req.method == "PUT" && path.starts_with("/proxies/")) {
    route = "proxies";
  } else if (req.method == "GET" && path == "/connections") {
    route = "connections";
  } else if (req.method == "GET" && path.starts_with("/group/") && path.ends_with("/delay")) {
    route = "delay";
  } else {
    res.status = 404;
    res.set_content(R"({"message":"not found"})", "application/json");
    return;
  }
  // A scripted reply replaces the default entirely: a scripted PUT adds nothing to selections(),
  // whatever its status.
  if (auto scripted = script_.next(route)) {
    script_.apply(std::move(*scripted), res);
    return;
  }
  if (route == "version") {
    res.set_content(R"({"meta":true,"version":"test"})", "application/json");
  } else if (route == "proxies") {
    // Parsing without exceptions gives a discarded value for bad JSON, which is not an object, so
    // the name becomes empty.
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    // "/proxies/" has 9 characters, so "/proxies/PROXY" gives the group "PROXY".
    Selection selection{path.substr(9), body.is_object() ? body.value("name", "") : ""};
    std::lock_guard lock(mutex_);
    // Before know_proxies() any name is accepted. With only "A" known, PROXY to "B" gets 400 and
    // is not recorded, while "AUTO", or "B" in another group, gets 204.
    if (known_proxies_ && selection.group == "PROXY" && selection.name != "AUTO" && selection.name != "DIRECT" &&
        std::find(known_proxies_->begin(), known_proxies_->end(), selection.name) == known_proxies_->end()) {
      res.status = 400;
      res.set_content(R"({"message":"Selector update error: proxy not exist"})", "application/json");
      return;
    }
    selections_.push_back(std::move(selection));
    res.status = 204;
  } else if (route == "connections") {
    res.set_content(nlohmann::json{{"uploadTotal", upload.load()}, {"downloadTotal", download.load()},
                                   {"connections", nlohmann::json::array()}}
                        .dump(),
                    "application/json");
  } else {
    res.set_content(R"({"A":12,"B":0})", "application/json");
  }
}

}  // namespace wexo::testing
