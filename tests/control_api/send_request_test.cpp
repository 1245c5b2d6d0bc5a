/*
 * Exercises send_request against a local peer and settles which outcomes are replies and which are
 * errors. Once a status has arrived the result is a reply, even with status 500 or an unreadable
 * body. A head that doesn't come in time gives the timeout error, and failures before an answer
 * give the unreachable error. The /scripted route takes its delays and bodies from a script the
 * tests fill.
 */
#include <chrono>

#include <gtest/gtest.h>
#include <httplib.h>

#include "http/send_request.hpp"
#include "support/fake_peer.hpp"
#include "support/scripted_reply.hpp"

namespace wexo::http {
namespace {

using namespace std::chrono;
using wexo::testing::FakePeer;
using wexo::testing::ReplyScript;
using wexo::testing::ScriptedReply;

// Two distinct codes show which of the caller's texts send_request picked.
constexpr ErrorText kTimeout{"T_CODE", "timed out"};
constexpr ErrorText kUnreachable{"U_CODE", "unreachable"};

class SendRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer.on("", "/scripted", [this](const httplib::Request&, httplib::Response& res) {
      // With no reply queued under "r", a default ScriptedReply answers, so tests that look at the
      // request alone need no script.
      script.apply(script.next("r").value_or(ScriptedReply{}), res);
    });
    peer.on("", "/echo", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("oops", "text/plain");
    });
    peer.start();
  }
  void TearDown() override {
    // Comes before stop() because a handler can still be inside its scripted delay of 3000 or
    // 10000 ms when the client has already left after 250 ms.
    script.release();
    peer.stop();
  }
  Result<Reply> send(std::string_view method, std::string path, const Headers& headers = {},
                     std::optional<json> body = std::nullopt, std::uint64_t timeout = 2000) {
    return send_request(method, peer.base_url() + path, headers, body, timeout, kTimeout, kUnreachable);
  }

  // The handlers capture this and use script, so the peer has to be stopped in TearDown before
  // these members are destroyed.
  FakePeer peer;
  ReplyScript script;
};

TEST_F(SendRequest, BodiesAndContentLength) {
  ASSERT_TRUE(send("POST", "/scripted"));
  ASSERT_TRUE(send("GET", "/scripted"));
  ASSERT_TRUE(send("PUT", "/scripted", {{"content-type", "application/json"}, {"X-A", "1"}}, json{{"name", "é"}}));
  const auto log = peer.requests();
  ASSERT_EQ(log.size(), 3u);
  // A POST without a body states length 0, whereas a GET leaves the header out.
  EXPECT_EQ(log[0].header("Content-Length"), "0");
  EXPECT_EQ(log[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(log[1].header("Content-Length"), std::nullopt);
  EXPECT_EQ(log[2].body, R"({"name":"é"})");
  EXPECT_EQ(log[2].header("X-A"), "1");
  // The caller passes content-type in lower case along with a JSON body. Counting both spellings
  // catches a second header added next to the caller's own.
  int types = 0;
  for (const auto& [k, v] : log[2].headers) types += (k == "Content-Type" || k == "content-type");
  EXPECT_EQ(types, 1);
}

TEST_F(SendRequest, AnyStatusIsAReply) {
  auto reply = send("GET", "/echo");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 500);
  EXPECT_EQ(reply->text(), "oops");
  EXPECT_EQ(reply->header("content-type"), "text/plain");
}

TEST_F(SendRequest, SlowHeadIsATimeout) {
  script.set("r", {{.head_delay = milliseconds(3000)}});
  const auto start = steady_clock::now();
  auto reply = send("GET", "/scripted", {}, std::nullopt, 250);
  // The bound lies between the 250 ms limit and the 3000 ms delay: waiting for the head would
  // break it, while a slow machine still has room.
  EXPECT_LT(steady_clock::now() - start, milliseconds(1500));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), AppError::make("T_CODE", "timed out",
                                          json{{"method", "GET"}, {"url", peer.base_url() + "/scripted"},
                                               {"timeoutMs", 250}}));
}

TEST_F(SendRequest, StalledBodyEndsAsAnUnreadableBody) {
  // The head arrives and the body stalls, so the limit strikes with a status already in hand. That
  // gives a successful reply with body_error set, and text() is empty rather than partial.
  script.set("r", {{.body = std::string(64, 'x'), .body_stall = milliseconds(10000)}});
  const auto start = steady_clock::now();
  auto reply = send("GET", "/scripted", {}, std::nullopt, 250);
  EXPECT_LT(steady_clock::now() - start, milliseconds(1500));
  ASSERT_TRUE(reply) << reply.error().fmt_debug();
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(reply->body_error);
  EXPECT_EQ(reply->text(), "");
}

TEST_F(SendRequest, OversizedBodyIsUnreadable) {
  // One byte above the limit. The body is dropped whole, not cut down to the limit.
  script.set("r", {{.body = std::string(kLocalBodyLimit + 1, 'x')}});
  auto reply = send("GET", "/scripted");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->body_error);
  EXPECT_TRUE(reply->body.empty());
}

TEST_F(SendRequest, FailuresBeforeAnAnswer) {
  struct Case {
    std::string url;
    Headers headers;
    bool reason_nonempty;
  };
  // The header cases cover CR LF, a bare LF, NUL and DEL. A line break let through would start a
  // further header on the wire. The NUL case needs the explicit length 10, since a C string would
  // end after "Bearer a".
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(wexo::testing::closed_port()) + "/x", {}, true},
      {"not a url", {}, true},
      {peer.base_url() + "/scripted", {{"Authorization", "Bearer a\r\nX-Injected: 1"}}, true},
      {peer.base_url() + "/scripted", {{"Authorization", "Bearer a\nb"}}, true},
      {peer.base_url() + "/scripted", {{"Authorization", std::string("Bearer a\0b", 10)}}, true},
      {peer.base_url() + "/scripted", {{"X", "a\x7f"}}, true},
  };
  for (const auto& c : cases) {
    // Calls send_request itself, as send() would put the peer's address in front of the URL.
    auto reply = send_request("POST", c.url, c.headers, std::nullopt, 1000, kTimeout, kUnreachable);
    ASSERT_FALSE(reply) << c.url;
    EXPECT_EQ(reply.error().code, "U_CODE");
    EXPECT_EQ(reply.error().message, "unreachable");
    const auto& d = *reply.error().details;
    EXPECT_EQ(d["method"], "POST");
    EXPECT_EQ(d["url"], c.url);
    EXPECT_FALSE(d["reason"].get<std::string>().empty());
    // timeoutMs belongs to the timeout error, so these failures must not carry it.
    EXPECT_FALSE(d.contains("timeoutMs"));
  }
  // The peer saw no request at all, so bad header values are refused before anything goes out.
  EXPECT_EQ(peer.request_count(), 0u);
  // A tab is a legal part of a header value.
  EXPECT_TRUE(send("GET", "/scripted", {{"X", "a\tb"}}));
}

}  // namespace
}  // namespace wexo::http
