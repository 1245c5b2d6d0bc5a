// Canned answers for the fake local peers, with the faults a real peer can show: a slow head, a body that
// stalls halfway, bad JSON, error bodies. A stall ends when its time runs out or the peer releases it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/hold.hpp"

namespace httplib {
struct Response;
}

namespace wexo::testing {

struct ScriptedReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body = "{}";
  std::chrono::milliseconds head_delay{0};  // wait before the head is sent
  std::chrono::milliseconds body_stall{0};  // send half the body, wait, then the rest
  std::shared_ptr<Hold> hold;               // the head waits until the test opens it
};

// Replies by route; each route's replies are used in order and the last one repeats.
class ReplyScript {
 public:
  void set(const std::string& route, std::vector<ScriptedReply> replies);
  void clear();
  // The next reply of the route, when it has a script.
  std::optional<ScriptedReply> next(const std::string& route);

  // Writes the reply into the response, waiting out its head delay here and its body stall in the body.
  void apply(ScriptedReply reply, httplib::Response& res);
  // Ends every wait now and from now on (call before the server stops).
  void release();

 private:
  bool wait(std::chrono::milliseconds ms);

  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  std::map<std::string, std::vector<ScriptedReply>> scripts_;
};

// A 127.0.0.1 port on which nothing listens.
int closed_port();

}  // namespace wexo::testing
