/*
 * Hands out scripted replies per route and plays their delays into an HTTP response. A handler
 * takes a reply with next and passes it to apply, which waits before the head or halfway through
 * the body. Those timed waits share one condition variable and one flag, so release ends them from
 * another thread.
 */
#include "support/scripted_reply.hpp"

#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

namespace wexo::testing {

void ReplyScript::set(const std::string& route, std::vector<ScriptedReply> replies) {
  std::lock_guard lock(mutex_);
  scripts_[route] = std::move(replies);
}

void ReplyScript::clear() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

std::optional<ScriptedReply> ReplyScript::next(const std::string& route) {
  std::lock_guard lock(mutex_);
  const auto it = scripts_.find(route);
  if (it == scripts_.end() || it->second.empty()) return std::nullopt;
  ScriptedReply reply = it->second.front();
  // The last reply stays in place: a script of A, B answers A, B, B and so on.
  if (it->second.size() > 1) it->second.erase(it->second.begin());
  return reply;
}

bool ReplyScript::wait(std::chrono::milliseconds ms) {
  std::unique_lock lock(mutex_);
  // True when the full time passed, false when release cut the wait short or had already happened.
  return !cv_.wait_for(lock, ms, [&] { return released_; });
}

void ReplyScript::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  cv_.notify_all();
}

void ReplyScript::apply(ScriptedReply reply, httplib::Response& res) {
  if (reply.hold) reply.hold->pass();
  if (reply.head_delay.count() > 0) wait(reply.head_delay);
  res.status = reply.status;
  if (reply.body_stall.count() == 0) {
    res.set_content(reply.body, reply.content_type.c_str());
    return;
  }
  // The provider runs after apply has returned, so it shares ownership of the body; it also uses
  // this object, which must outlive the response.
  auto body = std::make_shared<std::string>(std::move(reply.body));
  const auto stall = reply.body_stall;
  res.set_chunked_content_provider(reply.content_type.c_str(), [this, body, stall](size_t offset, httplib::DataSink& sink) {
    // A 5-byte body goes out as 2 bytes, the stall, then 3. A body of 0 or 1 bytes has no first
    // half, so the stall comes before everything.
    const std::size_t half = body->size() / 2;
    if (offset == 0 && half > 0) return sink.write(body->data(), half);
    wait(stall);
    sink.write(body->data() + offset, body->size() - offset);
    sink.done();
    return true;
  });
}

int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so bind lets the kernel choose a free one and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace wexo::testing
