/*
 * Tests the HTTP transfer function against small servers on the local machine. A test registers
 * handlers, starts the peer, builds a request, mostly with get(), and checks either the response
 * or the TransferError. The error's kind tells what stopped the transfer, and head_received
 * whether the status and headers had already come in. An HTTP error status is a normal response
 * here, not a transfer error. Handlers run on the peer's own threads, so the flag with which the
 * cancellation test releases them is atomic.
 */
#include "http/transfer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "support/fake_peer.hpp"
#include "support/scoped_env.hpp"
#include <httplib.h>

namespace wexo {
namespace {

using http::TransferError;
using testing::FakePeer;
using testing::ScopedEnv;
using namespace std::chrono_literals;

constexpr std::uint64_t kCap = 1000;

// Streams `size` bytes in chunks without a Content-Length.
void send_chunked(httplib::Response& res, std::size_t size) {
  // The counter lives in the mutable lambda and carries over from call to call. For 1000 bytes the
  // pieces are 300, 300, 300 and 100, and the last call also ends the body.
  res.set_chunked_content_provider("application/json", [size, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
    const std::size_t n = std::min<std::size_t>(size - sent, 300);
    if (n) sink.write(std::string(n, 'x').data(), n);
    sent += n;
    if (sent == size) sink.done();
    return true;
  });
}

http::TransferRequest get(const FakePeer& peer, std::string path) {
  http::TransferRequest req;
  req.url = peer.base_url() + path;
  req.timeout = 5s;
  // An https peer has a test certificate, so the request has to name the CA that vouches for it.
  if (peer.base_url().starts_with("https")) req.ca_file = peer.ca_file();
  return req;
}

TEST(Transfer, SendsMethodHeadersAndBodyAndReturnsTheAnswer) {
  FakePeer peer;
  peer.on("POST", "/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Seen", req.get_header_value("X-Token"));
    res.set_content(req.body, "application/json");
  });
  peer.start();
  auto req = get(peer, "/echo?a=1");
  req.method = "POST";
  req.headers = {{"X-Token", "t"}, {"Content-Type", "application/json"}};
  req.body = R"({"x":1})";
  auto res = http::transfer(req);
  ASSERT_TRUE(res) << res.error().text;
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, R"({"x":1})");
  // The peer sent "X-Seen"; header lookup ignores case.
  EXPECT_EQ(res->header("x-seen"), "t");
  EXPECT_EQ(res->content_length, 7u);
  const auto log = peer.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].query, "a=1");
  EXPECT_EQ(log[0].header("x-token"), "t");
  // An Expect header would ask the server for an interim answer before the body is sent.
  EXPECT_FALSE(log[0].header("expect"));
}

TEST(Transfer, RefusesLineBreaksInHeadersBeforeSending) {
  FakePeer peer;
  peer.start();
  // A line break would end the header early and make the rest of the value a line of its own. CR
  // and LF are refused singly as well as together.
  for (const char* value : {"a\r\nX-Evil: 1", "a\nb", "a\rb"}) {
    auto req = get(peer, "/");
    req.headers = {{"X-Token", value}};
    auto res = http::transfer(req);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, TransferError::Kind::invalid_request);
  }
  EXPECT_EQ(peer.request_count(), 0u);
}

// The cap is inclusive: 1000 bytes pass and 1001 fail, whether the length is declared (/sized) or
// has to be counted (/chunked).
TEST(Transfer, BodyCapByDeclaredLengthAndByCount) {
  FakePeer peer;
  peer.on("GET", "/sized", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "application/json");
  });
  peer.on("GET", "/chunked", [](const httplib::Request& req, httplib::Response& res) {
    send_chunked(res, std::stoul(req.get_param_value("n")));
  });
  // Declares far more than it sends: refused on the declaration alone.
  peer.on("GET", "/liar", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kCap + 1, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  });
  peer.start();
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {"/sized?n=1000", true}, {"/sized?n=1001", false}, {"/chunked?n=1000", true},
      {"/chunked?n=1001", false}, {"/liar", false},
  };
  for (const auto& c : cases) {
    auto req = get(peer, c.path);
    req.max_body_bytes = kCap;
    auto res = http::transfer(req);
    EXPECT_EQ(res.has_value(), c.ok) << c.path;
    if (res) {
      EXPECT_EQ(res->body.size(), kCap) << c.path;
    }
    if (!res) {
      EXPECT_EQ(res.error().kind, TransferError::Kind::too_large) << c.path;
      // Both ways of refusing come after the head, from its Content-Length or from counting the
      // body, so this flag is set in each refused case.
      EXPECT_TRUE(res.error().head_received) << c.path;
    }
  }
}

TEST(Transfer, StreamsChunksWithProgress) {
  FakePeer peer;
  peer.on("GET", "/file", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(5000, 'y'), "application/octet-stream");
  });
  peer.start();
  auto req = get(peer, "/file");
  std::string got;
  http::Progress last;
  // With a callback the body goes to it piece by piece and the response's own body stays empty.
  // The piece is a view, so append copies it; received is a running sum and total is the declared
  // length.
  req.on_chunk = [&](std::string_view chunk, const http::Progress& p) {
    got.append(chunk);
    last = p;
    return true;
  };
  auto res = http::transfer(req);
  ASSERT_TRUE(res);
  EXPECT_TRUE(res->body.empty());
  EXPECT_EQ(got, std::string(5000, 'y'));
  EXPECT_EQ(last.received, 5000u);
  EXPECT_EQ(last.total, 5000u);

  // Returning false from the callback stops the transfer, which is then reported as aborted and
  // not as a network failure.
  req.on_chunk = [](std::string_view, const http::Progress&) { return false; };
  auto aborted = http::transfer(req);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error().kind, TransferError::Kind::aborted);
}

TEST(Transfer, ErrorStatusesCanEndAfterTheHead) {
  FakePeer peer;
  peer.on("GET", "/fail", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content(std::string(5000, 'e'), "text/plain");
  });
  peer.start();
  auto req = get(peer, "/fail");
  // The 5000-byte body is far over this cap, so the call can succeed only if the body of an error
  // status is skipped.
  req.max_body_bytes = 10;
  req.body_only_on_success = true;
  auto res = http::transfer(req);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_TRUE(res->body.empty());

  req.body_only_on_success = false;
  // Now the body is read, so the cap has to be raised above 5000 or the transfer would fail as too
  // large.
  req.max_body_bytes = 10'000;
  res = http::transfer(req);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body.size(), 5000u);
}

TEST(Transfer, TimeoutCoversASlowBody) {
  FakePeer peer;
  peer.on("GET", "/slow", [](const httplib::Request&, httplib::Response& res) {
    // The first byte goes out at once, then one blank follows every 50 ms for offsets 1 to 40,
    // about two seconds in all. Data keeps flowing, so a limit on silence would not fire; the 300
    // ms limit on the whole transfer does, after the head has arrived.
    res.set_chunked_content_provider("application/json", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("{", 1);
        return true;
      }
      std::this_thread::sleep_for(50ms);
      if (offset > 40) {
        sink.done();
        return true;
      }
      sink.write(" ", 1);
      return true;
    });
  });
  peer.start();
  auto req = get(peer, "/slow");
  req.timeout = 300ms;
  auto res = http::transfer(req);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, TransferError::Kind::timeout);
  EXPECT_TRUE(res.error().head_received);
}

TEST(Transfer, RefusedConnectionAndUntrustedCertificate) {
  int closed_port;
  {
    FakePeer gone;
    gone.start();
    closed_port = gone.port();
  }
  // The peer is gone, so the request is built by hand instead of with get().
  http::TransferRequest req;
  req.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  req.timeout = 5s;
  auto refused = http::transfer(req);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, TransferError::Kind::connect);
  EXPECT_FALSE(refused.error().head_received);

  FakePeer tls(FakePeer::Scheme::https);
  tls.on("GET", "/", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  tls.start();
  auto trusted = get(tls, "/");
  auto ok = http::transfer(trusted);
  ASSERT_TRUE(ok) << ok.error().text;
  EXPECT_EQ(ok->body, "{}");
  // The copy differs in its CA file alone, so the failure can be put down to the certificate
  // check.
  auto untrusted = trusted;
  untrusted.ca_file = testing::TestPki::instance().other_ca_file();
  auto bad = http::transfer(untrusted);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, TransferError::Kind::tls);
}

TEST(Transfer, RedirectsFollowHttpsOnlyAndAtMostTen) {
  FakePeer plain;
  plain.on("GET", "/target", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
  plain.start();
  FakePeer tls(FakePeer::Scheme::https);
  tls.on("GET", "/target", [](const httplib::Request&, httplib::Response& res) { res.set_content("done", "text/plain"); });
  // Each hop redirects to the next lower n, and n = 0 goes to /target. Starting at 9 gives nine
  // hops and the final one, ten redirects in all; starting at 10 gives eleven, one over the limit.
  tls.on("GET", "/hop", [&](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.get_param_value("n"));
    res.set_redirect(n == 0 ? tls.base_url() + "/target" : tls.base_url() + "/hop?n=" + std::to_string(n - 1));
  });
  tls.on("GET", "/down", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.base_url() + "/target");
  });
  tls.start();

  auto req = get(tls, "/hop?n=9");  // ten redirects in a row
  req.redirects = http::Redirects::https_only;
  auto ten = http::transfer(req);
  ASSERT_TRUE(ten) << ten.error().text;
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "done");

  req.url = tls.base_url() + "/hop?n=10";
  auto eleven = http::transfer(req);
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, TransferError::Kind::other);

  req.url = tls.base_url() + "/down";
  auto downgrade = http::transfer(req);
  ASSERT_FALSE(downgrade);
  // The downgrade is refused before the plain peer is contacted, not after its answer has come in.
  EXPECT_EQ(plain.request_count(), 0u);

  // The address is still /down: with following turned off, the 302 itself is the answer and no
  // error.
  req.redirects = http::Redirects::none;
  auto unfollowed = http::transfer(req);
  ASSERT_TRUE(unfollowed);
  EXPECT_EQ(unfollowed->status, 302);
}

TEST(Transfer, ACancelScopeEndsTransfersAtOnce) {
  // Declared before the peer, so it is destroyed after it and the handlers that read it by
  // reference do not outlive it.
  std::atomic<bool> released{false};
  FakePeer peer;
  // No head for a minute, or a head and then a body that stops after its first piece.
  peer.on("GET", "/silent", [&](const httplib::Request&, httplib::Response& res) {
    while (!released) std::this_thread::sleep_for(10ms);
    res.status = 503;
  });
  peer.on("GET", "/trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      // Writing one byte gets the head and a first piece to the client; the handler then holds the
      // body open until it is released.
      if (offset == 0) return sink.write("x", 1);
      while (!released) std::this_thread::sleep_for(10ms);
      return false;
    });
  });
  peer.start();
  struct Case {
    const char* path;
    bool head_limit;  // the head-limited wait (local peers) rather than curl's own
    bool head_received;
  };
  for (const auto& c : {Case{"/silent", false, false}, Case{"/silent", true, false}, Case{"/trickle", false, true},
                        Case{"/trickle", true, true}}) {
    auto req = get(peer, c.path);
    req.timeout = 60s;
    // Both limits are far above the 500 ms allowed below, so a quick end can come from the
    // cancellation alone.
    if (c.head_limit) req.head_timeout = 30s;
    std::atomic<bool> streaming{false};
    // The assignment yields true, so this both signals that the body has begun and lets the
    // transfer go on.
    req.on_chunk = [&](std::string_view, const http::Progress&) { return streaming = true; };
    std::stop_source quit;
    std::optional<std::expected<http::TransferResponse, TransferError>> result;
    std::jthread caller([&] {
      // The scope is not passed to transfer; it works by being alive around the call on the same
      // thread.
      http::CancelScope scope(quit.get_token());
      result = http::transfer(req);
    });
    const auto requests = peer.request_count();
    while (peer.request_count() == requests && !streaming) std::this_thread::sleep_for(5ms);
    // Without this wait the stop could come before the head was in, and head_received would not
    // have a fixed value.
    if (c.head_received) {
      while (!streaming) std::this_thread::sleep_for(5ms);
    }
    const auto t0 = std::chrono::steady_clock::now();
    quit.request_stop();
    // The result is written by the other thread without a lock, so it may be read only after the
    // join.
    caller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms) << c.path << " " << c.head_limit;
    ASSERT_FALSE(*result) << c.path;
    EXPECT_EQ(result->error().kind, TransferError::Kind::cancelled) << c.path << " " << c.head_limit;
    EXPECT_EQ(result->error().head_received, c.head_received) << c.path << " " << c.head_limit;
  }

  // Stopped before: nothing is sent. The scope ends with its block.
  const auto requests = peer.request_count();
  std::stop_source stopped;
  // The token is stopped before the call begins, so transfer has to check it at the start and not
  // just while waiting.
  stopped.request_stop();
  {
    http::CancelScope scope(stopped.get_token());
    auto res = http::transfer(get(peer, "/trickle"));
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, TransferError::Kind::cancelled);
  }
  EXPECT_EQ(peer.request_count(), requests);
  // Without the release /silent would hold its answer past the five seconds of get(). The 503 that
  // comes back shows that the stopped scope has no effect beyond its block.
  released = true;
  auto res = http::transfer(get(peer, "/silent"));
  ASSERT_TRUE(res) << res.error().text;
  EXPECT_EQ(res->status, 503);
}

TEST(Transfer, LoopbackPeersBypassTheEnvironmentProxy) {
  FakePeer peer;
  peer.on("GET", "/", [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  peer.start();
  ScopedEnv env;
  // Both spellings are set, so whichever one the client reads would send it to port 1 and not to
  // the peer.
  env.set("http_proxy", "http://127.0.0.1:1");
  env.set("HTTP_PROXY", "http://127.0.0.1:1");
  auto res = http::transfer(get(peer, "/"));
  ASSERT_TRUE(res) << res.error().text;
  EXPECT_EQ(res->body, "direct");
}

// The whole 127 block counts, as do localhost in any case and the IPv6 address with or without
// brackets. The host must match in full: 127.0.0.1.example.com merely begins like an address,
// 127.0.0 has too few parts and 256 is out of range.
TEST(Transfer, LoopbackHosts) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {{"127.0.0.1", true}, {"127.1.2.3", true}, {"localhost", true}, {"LocalHost", true},
               {"::1", true},       {"[::1]", true},     {"127.0.0", false},  {"127.0.0.256", false},
               {"128.0.0.1", false}, {"example.com", false}, {"127.0.0.1.example.com", false}};
  for (const auto& c : cases) EXPECT_EQ(http::is_loopback_host(c.host), c.loopback) << c.host;
}

}  // namespace
}  // namespace wexo
