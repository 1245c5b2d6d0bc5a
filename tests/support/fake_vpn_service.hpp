// A fake of the privileged VPN service: the five routes, an optional bearer secret, a core that starts and
// stops, and scripted replies per route ("GET /v1/runtime/status", ...) for status sequences and faults.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "support/fake_peer.hpp"
#include "support/scripted_reply.hpp"

namespace wexo::testing {

class FakeVpnService : public FakePeer {
 public:
  FakeVpnService();
  ~FakeVpnService() override;

  // Requests without "Authorization: Bearer <secret>" get 401 {"error":"unauthorized"}.
  void require_secret(std::optional<std::string> secret);
  // Replies of one route, "METHOD /path"; they take the place of the built-in behaviour.
  void script(const std::string& route, std::vector<ScriptedReply> replies) { script_.set(route, std::move(replies)); }

  // Runs at each start request the built-in behaviour serves, with the request's configPath, before the core
  // counts as running (as the service reads the configuration when it starts the core). Set before use.
  std::function<void(const std::string& config_path)> on_start;

  std::atomic<bool> running{false};
  std::atomic<std::uint64_t> started_at{1'700'000'000'000};

 private:
  void handle(const std::string& route, const httplib::Request& req, httplib::Response& res);

  ReplyScript script_;
  std::mutex secret_mutex_;
  std::optional<std::string> secret_;
};

}  // namespace wexo::testing
