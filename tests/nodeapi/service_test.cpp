/*
 * Drives the account service client against a local fake that gives a prepared reply for each
 * action and logs the requests. A test sets a reply, calls one of the client functions and checks
 * the value, or the error's code, message and details. Rejected keys, other HTTP statuses,
 * oversized or malformed bodies, timeouts and transport failures have separate codes. The
 * endpoint, time limit and CA file are overrides outside the client calls, so their order within a
 * test matters. The last test checks how the endpoint is read from its JSON document.
 */
#include "nodeapi/service.hpp"

#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/transfer.hpp"

#include "constants/api_url.hpp"
#include "support/fake_account_service.hpp"

namespace wexo {
namespace {

using namespace std::chrono_literals;
using testing::FakeAccountService;
using testing::FakePeer;
using Reply = FakeAccountService::Reply;

constexpr std::size_t kCap = nodeapi::kMaxResponseBytes;

// A valid "getakey" answer padded with white space to exactly `size` bytes.
std::string padded_key_answer(std::size_t size) {
  std::string body = R"({"key":"fresh"})";
  // Blanks after the closing brace are valid JSON, so the body still decodes at full size. The
  // text itself takes 15 bytes; a smaller size would cut it.
  body.resize(size, ' ');
  return body;
}

// Discards the value and keeps the error, so that calls with different result types can share one
// Status variable, as in MalformedAnswers.
template <class T>
Status drop(Result<T> res) {
  if (!res) return std::unexpected(std::move(res.error()));
  return {};
}

class AccountServiceTest : public ::testing::Test {
 protected:
  // The limit is not part of the fixture object. Resetting it here also covers a test that a
  // failed ASSERT ended early.
  void TearDown() override { nodeapi::testing::set_time_limit(std::nullopt); }
  FakeAccountService service;
};

TEST_F(AccountServiceTest, SendsActionThenFormEncodedKey) {
  service.reply_json("info", FakeAccountService::account_json());
  service.reply_json("getakey", R"({"key":"new"})");
  ASSERT_TRUE(nodeapi::fetch_account_info(" a b&c=d\xC3\xA9*-._~+ "));
  ASSERT_TRUE(nodeapi::request_new_key());
  const auto log = service.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, FakeAccountService::kPath);
  // The key is trimmed, then form-encoded byte by byte: inner blanks become '+', so a real '+' has
  // to become %2B, and the two bytes of the accented letter become %C3%A9. The characters * - . _
  // stay as they are, but ~ does not.
  EXPECT_EQ(log[0].query, "act=info&key=a+b%26c%3Dd%C3%A9*-._%7E%2B");
  EXPECT_EQ(log[0].body, "");
  // Asking for a new key needs no existing one, so the action stands alone.
  EXPECT_EQ(log[1].query, "act=getakey");
}

TEST_F(AccountServiceTest, StatusCodes) {
  struct Case {
    int status;
    const char* code;
  } cases[] = {{401, "KEY_INVALID"}, {403, "KEY_INVALID"}, {400, "NODE_API_HTTP_ERROR"},
               {404, "NODE_API_HTTP_ERROR"}, {500, "NODE_API_HTTP_ERROR"}};
  for (const auto& c : cases) {
    // A large error body is never read, so it cannot trip the size limit either.
    service.reply("getakey", Reply{c.status, std::string(kCap + 10, 'x')});
    auto res = nodeapi::request_new_key();
    ASSERT_FALSE(res) << c.status;
    EXPECT_EQ(res.error().code, c.code) << c.status;
    // These two statuses are about the key, so they share the code of a key that fails the local
    // check; the message tells them apart, and no details are attached.
    if (c.status == 401 || c.status == 403) {
      EXPECT_EQ(res.error().message, "The account key was rejected");
      EXPECT_FALSE(res.error().details);
    } else {
      EXPECT_EQ(res.error().details, (json{{"action", "getakey"}, {"status", c.status}}));
    }
  }
}

// The limit is inclusive: kCap bytes pass and one more fails. With a declared length the answer
// can be refused from the head, while a chunked one has to be counted as it arrives. The last row
// declares kCap + 1 but sends a short body, which shows that the declaration alone is enough.
TEST_F(AccountServiceTest, SizeLimitByDeclaredLengthAndByCount) {
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
  } cases[] = {
      {"exact, declared", Reply{200, padded_key_answer(kCap)}, true},
      {"exact, chunked", Reply{200, padded_key_answer(kCap), true}, true},
      {"one over, declared", Reply{200, padded_key_answer(kCap + 1)}, false},
      {"one over, chunked", Reply{200, padded_key_answer(kCap + 1), true}, false},
      {"declared over, short body", Reply{200, R"({"key":"k"})", false, kCap + 1}, false},
  };
  for (const auto& c : cases) {
    service.reply("getakey", c.reply);
    auto res = nodeapi::request_new_key();
    EXPECT_EQ(res.has_value(), c.ok) << c.name;
    if (res) {
      EXPECT_EQ(res->key, "fresh") << c.name;
    }
    if (!res) {
      EXPECT_EQ(res.error().code, "NODE_API_RESPONSE_TOO_LARGE") << c.name;
      EXPECT_EQ(res.error().message, "The Wexo account response exceeded the size limit");
      EXPECT_EQ(res.error().details, (json{{"action", "getakey"}})) << c.name;
    }
  }
}

TEST_F(AccountServiceTest, MalformedAnswers) {
  struct Case {
    const char* action;
    const char* body;
    const char* reason;  // part of the decoder's text
  } cases[] = {
      {"activate", "", "syntax error"},
      {"reset", "<html>", "syntax error"},
      {"getakey", R"({"key":"k"} x)", "syntax error"},
      {"getakey", R"({"key":null})", "invalid type: null"},
      {"getakey", R"({"key":"a","key":"b"})", "duplicate field `key`"},
      {"info", R"({"traffic":{}})", "missing field `uuid`"},
  };
  for (const auto& c : cases) {
    service.reply_json(c.action, c.body);
    // As a string_view the comparisons below look at the text; comparing the const char pointer
    // with a literal would compare addresses.
    const std::string_view action = c.action;
    Status res = action == "getakey" ? drop(nodeapi::request_new_key())
                 : action == "info"  ? drop(nodeapi::fetch_account_info("k"))
                                     : nodeapi::run_account_action(action, "k");
    ASSERT_FALSE(res) << c.body;
    EXPECT_EQ(res.error().code, "NODE_API_MALFORMED_RESPONSE") << c.body;
    EXPECT_EQ(res.error().message, "The Wexo account service returned malformed data");
    EXPECT_EQ(res.error().details->at("action"), c.action);
    EXPECT_THAT(res.error().details->at("reason").get<std::string>(), ::testing::HasSubstr(c.reason)) << c.body;
  }
  // The actions whose answer is not used still need a valid JSON body, but its content is free and
  // white space around it is allowed.
  service.reply_json("activate", " \n{\"anything\": [1, 2]}\t ");
  EXPECT_TRUE(nodeapi::run_account_action("activate", "k"));
}

TEST_F(AccountServiceTest, TimeLimitCoversHeadAndBody) {
  nodeapi::testing::set_time_limit(200ms);
  const Reply slow_head{200, R"({"key":"k"})", false, std::nullopt, 600ms};
  // The JSON is complete before the trailing blanks, but the client has to read to the end of the
  // body, so the delays there still count towards the 200 ms.
  const Reply slow_body{200, R"({"key":"k"}          )", true, std::nullopt, 0ms, 60ms};
  for (const auto& reply : {slow_head, slow_body}) {
    service.reply("getakey", reply);
    auto res = nodeapi::request_new_key();
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().code, "NODE_API_TIMEOUT");
    EXPECT_EQ(res.error().message, "The Wexo account request timed out");
    EXPECT_EQ(res.error().details, (json{{"action", "getakey"}, {"timeoutMs", 200}}));
  }
  nodeapi::testing::set_time_limit(std::nullopt);
  // A 300 ms wait would break the 200 ms limit set above; it passes once the override is cleared.
  service.reply("getakey", Reply{200, R"({"key":"k"})", false, std::nullopt, 300ms});
  EXPECT_TRUE(nodeapi::request_new_key());
}

TEST_F(AccountServiceTest, TransportFailures) {
  // The body stops short of its declared length: a failure while reading.
  service.reply("getakey", Reply{200, R"({"key":)", false, 100});
  auto cut = nodeapi::request_new_key();
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().code, "NODE_API_NETWORK_ERROR");
  EXPECT_EQ(cut.error().message, "Failed to read the Wexo account response");
  EXPECT_EQ(cut.error().details, (json{{"action", "getakey"}, {"isTimeout", false}}));

  // The service's certificate does not chain to this CA, so the handshake fails, which counts as a
  // connection failure.
  http::testing::set_ca_file(testing::TestPki::instance().other_ca_file());
  auto untrusted = nodeapi::request_new_key();
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().code, "NODE_API_NETWORK_ERROR");
  EXPECT_EQ(untrusted.error().message, "Failed to contact the Wexo account service");
  EXPECT_EQ(untrusted.error().details, (json{{"action", "getakey"}, {"isConnect", true}, {"isTimeout", false}}));

  // Starting a peer and destroying it yields a port number on which nothing listens any more.
  int closed_port;
  {
    FakePeer gone;
    gone.start();
    closed_port = gone.port();
  }
  // The wrong CA file is still set, but a refused connection fails before a certificate is seen.
  nodeapi::testing::set_endpoint("https://127.0.0.1:" + std::to_string(closed_port) + "/api/");
  auto refused = nodeapi::request_new_key();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().details, (json{{"action", "getakey"}, {"isConnect", true}, {"isTimeout", false}}));

  nodeapi::testing::set_endpoint("not a url");
  auto bad_url = nodeapi::request_new_key();
  ASSERT_FALSE(bad_url);
  EXPECT_EQ(bad_url.error().details, (json{{"action", "getakey"}, {"isConnect", false}, {"isTimeout", false}}));
  // The truncated answer is the one request that got as far as the service: the handshake failed
  // for the second, and the last two had other endpoints.
  EXPECT_EQ(service.request_count(), 1u);
}

TEST_F(AccountServiceTest, RedirectsEndingIn200AreFollowedButNeverToPlainHttp) {
  FakePeer plain;
  // This peer would give a valid key, so following the redirect to it would show up as a success.
  plain.on("GET", FakeAccountService::kPath,
           [](const httplib::Request&, httplib::Response& res) { res.set_content(R"({"key":"plain"})", "application/json"); });
  plain.start();
  // The redirect leads back to the same service under another action, so the key "followed" proves
  // that the second request was made.
  service.reply_json("moved", R"({"key":"followed"})");
  service.reply("getakey", Reply{302, "", false, std::nullopt, 0ms, 0ms, service.endpoint() + "?act=moved"});
  auto followed = nodeapi::request_new_key();
  ASSERT_TRUE(followed) << followed.error().fmt_debug();
  EXPECT_EQ(followed->key, "followed");

  service.reply("getakey", Reply{302, "", false, std::nullopt, 0ms, 0ms, plain.base_url() + FakeAccountService::kPath});
  auto downgraded = nodeapi::request_new_key();
  ASSERT_FALSE(downgraded);
  EXPECT_EQ(downgraded.error().code, "NODE_API_NETWORK_ERROR");
  EXPECT_EQ(plain.request_count(), 0u);
}

TEST_F(AccountServiceTest, AccountInfoChecksKeyFirstAndUuid) {
  auto bad_key = nodeapi::fetch_account_info(" \t ");
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error(), AppError::make("KEY_INVALID", "The account key is empty or invalid"));
  // The key is checked before anything is sent.
  EXPECT_EQ(service.request_count(), 0u);

  service.reply_json("info", R"({"uuid":"   ","traffic":{}})");
  auto blank = nodeapi::fetch_account_info("k");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), AppError::make("NODE_API_MALFORMED_RESPONSE",
                                          "The Wexo account response is missing its account UUID",
                                          json{{"action", "info"}}));

  // Trimming serves the blank check alone: the uuid is returned with its blanks, whereas a link in
  // ActionLinks is returned trimmed.
  service.reply_json("info", R"({"uuid":" id ","traffic":{}})");
  auto spaced = nodeapi::fetch_account_info("k");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->uuid, " id ");
}

TEST_F(AccountServiceTest, ActionLinks) {
  service.reply_json("get_buypro_url", R"({"url":"  https://shop.example/buy?x=1 "})");
  auto url = nodeapi::fetch_action_url("get_buypro_url", "k");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "https://shop.example/buy?x=1");

  service.reply_json("get_reset_url", R"({"url":" \u3000 "})");
  auto blank = nodeapi::fetch_action_url("get_reset_url", "k");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), AppError::make("NODE_API_MALFORMED_RESPONSE", "The Wexo account service returned an empty URL",
                                          json{{"action", "get_reset_url"}}));
  EXPECT_EQ(service.requests().back().query, "act=get_reset_url&key=k");
}

TEST(AccountServicePlain, PlainHttpEndpointWorksToo) {
  // The scheme is chosen in the constructor, so this test makes its own service in place of the
  // fixture's.
  FakeAccountService service(FakePeer::Scheme::http);
  service.reply_json("get_mihomo_core_url", R"({"cores":{}})");
  auto list = nodeapi::fetch_core_list("k");
  ASSERT_TRUE(list) << list.error().fmt_debug();
  EXPECT_TRUE(list->cores.empty());
}

TEST(AccountServiceEndpoint, CompiledDocument) {
  const auto& url = constants::api_url();
  EXPECT_TRUE(url.starts_with("https://")) << url;
  EXPECT_TRUE(url.ends_with("/")) << url;
  // The client appends "?act=..." to this address, so it must not have a query of its own.
  EXPECT_EQ(url.find('?'), std::string::npos);

  EXPECT_EQ(constants::endpoint_from_document(R"({"apiUrl":" https://a.example/x/\n"})"), "https://a.example/x/");
  EXPECT_EQ(constants::endpoint_from_document(R"({"apiUrl":"  "})").error(),
            "src/config/api.json apiUrl must not be empty");
  // A missing member, a wrong type, broken JSON and a duplicate share one message prefix; a blank
  // value has its own text.
  for (const char* doc : {"{}", R"({"apiUrl":1})", "[", R"({"apiUrl":"a","apiUrl":"b"})"}) {
    auto res = constants::endpoint_from_document(doc);
    ASSERT_FALSE(res) << doc;
    EXPECT_TRUE(res.error().starts_with("src/config/api.json must contain a valid apiUrl")) << doc;
  }
}

}  // namespace
}  // namespace wexo
