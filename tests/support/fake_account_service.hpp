// The account service as tests need it: one endpoint path that answers by the `act` query parameter with
// scripted replies (status, body, declared length, chunked or slow bodies, redirects). Constructing it
// starts it and points the program's account requests at it (endpoint and CA); destroying it undoes that.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/fake_peer.hpp"
#include "support/hold.hpp"

namespace wexo::testing {

class FakeAccountService : public FakePeer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    bool chunked = false;                          // no Content-Length; sent in pieces
    std::optional<std::uint64_t> declared_length;  // a Content-Length that the body may not match
    std::chrono::milliseconds head_delay{0};       // before the head
    std::chrono::milliseconds body_delay{0};       // between body pieces (chunked)
    std::optional<std::string> redirect_to;        // 302 to this URL
    std::shared_ptr<Hold> hold;                    // the head waits until the test opens it
  };

  static constexpr const char* kPath = "/api/client/";

  explicit FakeAccountService(Scheme scheme = Scheme::https, int port = 0);
  ~FakeAccountService() override;

  std::string endpoint() const { return base_url() + kPath; }

  // The reply to an action (replaces an earlier one). Actions without a reply get 400.
  void reply(const std::string& action, Reply reply);
  void reply_json(const std::string& action, std::string body) { reply(action, Reply{200, std::move(body)}); }

  // A well-formed account answer with `nodes` (a JSON array text).
  static std::string account_json(const std::string& nodes = "[]", bool pro = false);

 private:
  std::mutex replies_mutex_;
  std::map<std::string, Reply> replies_;
};

}  // namespace wexo::testing
