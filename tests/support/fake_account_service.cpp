/*
 * Answers account requests from a local server with whatever the test scripted for the `act`
 * value. The constructor registers the handler, starts the server and only then sets the endpoint
 * and CA overrides; the destructor clears them before it stops the server. Replies sit in a map
 * that the test and the server's threads share under replies_mutex_, so a test can change an
 * answer while the server runs.
 */
#include "support/fake_account_service.hpp"

#include "http/transfer.hpp"

#include <thread>

#include <httplib.h>

#include "nodeapi/service.hpp"

namespace wexo::testing {

FakeAccountService::FakeAccountService(Scheme scheme, int port) : FakePeer(scheme) {
  on("GET", kPath, [this](const httplib::Request& req, httplib::Response& res) {
    Reply r;
    {
      std::lock_guard lock(replies_mutex_);
      const auto it = replies_.find(req.get_param_value("act"));
      if (it == replies_.end()) {
        res.status = 400;
        res.set_content(R"({"error":"unknown action"})", "application/json");
        return;
      }
      // Copied so the lock is released before the hold and the sleep below; otherwise reply()
      // would block for as long as an answer is held back.
      r = it->second;
    }
    if (r.hold) r.hold->pass();
    if (r.head_delay.count()) std::this_thread::sleep_for(r.head_delay);
    res.status = r.status;
    if (r.redirect_to) {
      res.set_redirect(*r.redirect_to);
      return;
    }
    if (r.declared_length) {
      auto body = std::make_shared<std::string>(std::move(r.body));
      // With 100 declared and a 40-byte body, the first call sends 40 bytes and the next, at
      // offset 40, returns false, so the client sees the connection end 60 bytes short.
      res.set_content_provider(*r.declared_length, "application/json",
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= body->size()) return false;  // shorter than declared: hang up
                                 sink.write(body->data() + offset, body->size() - offset);
                                 return true;
                               });
    } else if (r.chunked || r.body_delay.count()) {
      auto body = std::make_shared<std::string>(std::move(r.body));
      const auto delay = r.body_delay;
      res.set_chunked_content_provider("application/json", [body, delay](std::size_t offset, httplib::DataSink& sink) {
        // The first piece goes out at once. "abc" with a 10 ms delay sends its bytes at about 0,
        // 10 and 20 ms and ends the body at 30 ms.
        if (offset > 0 && delay.count()) std::this_thread::sleep_for(delay);
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        // Slow bodies trickle one byte at a time.
        const std::size_t n = std::min<std::size_t>(body->size() - offset, delay.count() ? 1 : 64 * 1024);
        sink.write(body->data() + offset, n);
        return true;
      });
    } else {
      res.set_content(r.body, "application/json");
    }
  });
  // Must precede endpoint(): with port 0 the real port is known only after the bind.
  start(port);
  nodeapi::testing::set_endpoint(endpoint());
  http::testing::set_ca_file(scheme == Scheme::https ? std::optional(ca_file()) : std::nullopt);
}

FakeAccountService::~FakeAccountService() {
  nodeapi::testing::set_endpoint(std::nullopt);
  http::testing::set_ca_file(std::nullopt);
  // Stopped here, not left to the base destructor: the handler uses replies_ and its mutex, which
  // are destroyed before that one runs.
  stop();
}

void FakeAccountService::reply(const std::string& action, Reply reply) {
  std::lock_guard lock(replies_mutex_);
  replies_[action] = std::move(reply);
}

std::string FakeAccountService::account_json(const std::string& nodes, bool pro) {
  return R"({"uuid":"acc-uuid","enable":1,"pro":)" + std::string(pro ? "true" : "false") +
         R"(,"traffic":{"used":10,"total":100,"remaining":90},"speed_limit":0,"device_limit":3,"nodes":)" + nodes +
         R"(,"networkSetting":null})";
}

}  // namespace wexo::testing
