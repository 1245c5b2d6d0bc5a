/*
 * Drives the IPC entry point with raw argument text and pins what comes back. A request with an
 * unknown channel or a payload that does not decode still gets a reply, an envelope with ok false;
 * a request that cannot be decoded at all gets an error result and no envelope. Each case has its
 * own FakeApp, so nothing carries over between calls.
 */
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "support/fake_app.hpp"

namespace wexo {
namespace {

TEST(Envelope, RepliesByteForByte) {
  struct Case {
    const char* args;
    const char* reply;
  };
  // Replies are compared as text, so key order and spacing count: the keys of data are sorted, not
  // in declaration order. Channel names match exactly, so a leading blank or a capital S makes
  // settings:get unknown. The array form may leave the payload out.
  const Case cases[] = {
      {R"({"request":{"channel":"x"}})",
       R"({"ok":false,"data":null,"error":{"code":"UNKNOWN_IPC_CHANNEL","message":"The requested IPC channel is not implemented","details":{"channel":"x"}}})"},
      {R"({"request":{"channel":" settings:get"}})",
       R"({"ok":false,"data":null,"error":{"code":"UNKNOWN_IPC_CHANNEL","message":"The requested IPC channel is not implemented","details":{"channel":" settings:get"}}})"},
      {R"({"request":["Settings:get"]})",
       R"({"ok":false,"data":null,"error":{"code":"UNKNOWN_IPC_CHANNEL","message":"The requested IPC channel is not implemented","details":{"channel":"Settings:get"}}})"},
      {R"({"request":{"channel":""}})",
       R"({"ok":false,"data":null,"error":{"code":"UNKNOWN_IPC_CHANNEL","message":"The requested IPC channel is not implemented","details":{"channel":""}}})"},
      {R"({"request":["settings:get"]})",
       R"({"ok":true,"data":{"autoRefresh":"12h","closeToTray":true,"locale":null,"proxyMode":"split","selectedNodeId":null,"startOnBoot":false,"theme":"system"},"error":null})"},
      {R"({"request":{"channel":"settings:set","payload":"x"}})",
       R"({"ok":false,"data":null,"error":{"code":"INVALID_IPC_PAYLOAD","message":"The IPC payload is invalid","details":{"channel":"settings:set","reason":"invalid type: string, expected struct UserSettings"}}})"},
  };
  for (const auto& c : cases) {
    testing::FakeApp app;
    auto reply = app::ipc_invoke(app, c.args);
    ASSERT_TRUE(reply) << c.args << ": " << reply.error();
    EXPECT_EQ(*reply, c.reply) << c.args;
  }
}

TEST(Envelope, RejectsUndecodableRequests) {
  // The array form takes one or two elements, so none and three both fail. A repeated channel key
  // is refused; the last one does not win.
  const char* cases[] = {
      R"({})", R"({"request":[]})", R"({"request":["a","b","c"]})", R"({"request":{"payload":1}})",
      R"({"request":{"channel":1}})", R"({"request":{"channel":"a","channel":"b"}})", R"({"request":"settings:get"})",
      R"(not json)",
  };
  for (const char* args : cases) {
    testing::FakeApp app;
    auto reply = app::ipc_invoke(app, args);
    ASSERT_FALSE(reply) << args;
    EXPECT_TRUE(reply.error().starts_with("invalid args `request` for command `ipc_invoke`")) << reply.error();
  }
}

}  // namespace
}  // namespace wexo
