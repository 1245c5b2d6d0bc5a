// A fake of the core's control API: bearer secret, GET /version, PUT /proxies/{group},
// GET /connections, GET /group/{group}/delay, with scripted replies per route ("version", "proxies",
// "connections", "delay") and a log of the raw request targets.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_peer.hpp"
#include "support/scripted_reply.hpp"

namespace wexo::testing {

class FakeCoreApi : public FakePeer {
 public:
  explicit FakeCoreApi(std::string secret);
  ~FakeCoreApi() override;

  void script(const std::string& route, std::vector<ScriptedReply> replies) { script_.set(route, std::move(replies)); }

  struct Selection {
    std::string group, name;
    bool operator==(const Selection&) const = default;
  };
  // From then on the core runs a configuration that lists these proxies: a PUT of PROXY to any other name
  // ("AUTO" and "DIRECT" aside) is refused with 400, as the core refuses it.
  void know_proxies(std::vector<std::string> names);

  std::vector<Selection> selections() const;
  std::vector<std::string> targets() const;  // raw request targets, percent-encoding as sent

  std::atomic<std::uint64_t> upload{0}, download{0};

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  std::string secret_;
  ReplyScript script_;
  mutable std::mutex mutex_;
  std::vector<Selection> selections_;
  std::optional<std::vector<std::string>> known_proxies_;
  std::vector<std::string> targets_;
};

}  // namespace wexo::testing
