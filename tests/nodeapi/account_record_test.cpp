/*
 * Pins how an account answer is decoded from JSON and written back for the cache: defaults, strict
 * integer ranges, the object and array forms, and the wording of errors. Parsing gives either a
 * record or an error text, of which the tests match only a telling part. The two directions meet
 * in the round-trip test, where the written text must decode to an equal record and then be
 * written identically again.
 */
#include "nodeapi/account.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nodeapi/lenient_bool.hpp"

namespace wexo {
namespace {

using ::testing::HasSubstr;

// Only uuid and traffic are required, and traffic may be empty. Since enable defaults to 1, an
// answer that omits it counts as an enabled account.
TEST(AccountRecord, MinimalAnswerTakesDefaults) {
  auto me = nodeapi::parse_me_response(R"( {"uuid":"u","traffic":{}} )");
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ(me->enable, 1);
  EXPECT_TRUE(me->enabled());
  EXPECT_FALSE(me->pro);
  EXPECT_EQ(me->traffic, nodeapi::TrafficQuota{});
  EXPECT_EQ(me->speed_limit, 0u);
  EXPECT_EQ(me->device_limit, 0u);
  EXPECT_TRUE(me->nodes.empty());
  EXPECT_FALSE(me->networkSetting);
}

// The numbers sit on the type limits: 2147483648 is one above the i32 maximum, while -2147483648
// just fits. 18446744073709551616 is one above the u64 maximum and is therefore reported as
// floating point, not as an integer out of range. Null is accepted for networkSetting but refused
// for speed_limit and nodes, and the elements of nodes may be of mixed types.
TEST(AccountRecord, DecodingRules) {
  struct Case {
    const char* members;  // inserted after "uuid" and "traffic"
    const char* error;    // empty: accepted
  } cases[] = {
      {R"("enable":1.0)", "invalid type: floating point `1.0`, expected i32"},
      {R"("enable":"1")", "expected i32"},
      {R"("enable":2147483648)", "invalid value: integer `2147483648`, expected i32"},
      {R"("enable":-2147483648)", ""},
      {R"("speed_limit":-1)", "invalid value: integer `-1`, expected u64"},
      {R"("speed_limit":null)", "invalid type: null, expected u64"},
      {R"("speed_limit":"5")", "expected u64"},
      {R"("speed_limit":18446744073709551615)", ""},
      {R"("device_limit":18446744073709551616)", "invalid type: floating point"},
      {R"("nodes":null)", "invalid type: null, expected a sequence"},
      {R"("nodes":[1,"x",{}])", ""},
      {R"("networkSetting":null)", ""},
      {R"("networkSetting":{})", ""},
      {R"("networkSetting":{"realitySettings":{"serverNames":null}})", "invalid type: null, expected a sequence"},
      {R"("networkSetting":{"path":5})", "invalid type: integer `5`"},
      {R"("networkSetting":["tcp","tls","/p",null])",
       "invalid length 4, expected struct NetworkSetting with 5 elements"},
      {R"("networkSetting":["tcp","tls","/p",null,["t"]])", ""},
      {R"("unknown":{"deep":[1]})", ""},
      {R"("uuid":"again")", "duplicate field `uuid`"},
  };
  for (const auto& c : cases) {
    // The members are spliced in after the two required keys, which is why the row with
    // "uuid":"again" produces a duplicate field.
    const std::string text = std::string(R"({"uuid":"u","traffic":{},)") + c.members + "}";
    auto me = nodeapi::parse_me_response(text);
    if (*c.error == '\0') {
      EXPECT_TRUE(me) << text << ": " << me.error();
    } else {
      // error() has a meaning only after a failed parse, so this must stop the test before the
      // text is matched.
      ASSERT_FALSE(me) << text;
      EXPECT_THAT(me.error(), HasSubstr(c.error)) << text;
    }
  }
}

// A record may also be an array, read by position in declared order: uuid, enable, pro, traffic,
// speed_limit, device_limit, nodes, networkSetting. Exactly eight elements are needed, so seven
// and nine both fail. Traffic can itself be an array, where [1,2,3] means used 1, total 2,
// remaining 3.
TEST(AccountRecord, RequiredKeysTrailingTextAndArrayForm) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"traffic":{}})", "missing field `uuid`"},
      {R"({"uuid":"u"})", "missing field `traffic`"},
      {R"({"uuid":"u","traffic":{}} {})", "syntax error"},
      {"\xEF\xBB\xBF{\"uuid\":\"u\",\"traffic\":{}}", "byte-order mark"},
      {R"(["u",1,true,[1,2,3],5,6,[],null])", ""},
      {R"(["u",1,true,[1,2,3],5,6,[]])", "invalid length 7, expected struct MeResponse with 8 elements"},
      {R"(["u",1,true,{},5,6,[],null,0])", "invalid length 9, expected fewer elements in array"},
      {R"("u")", "invalid type: string, expected struct MeResponse"},
      {R"({"uuid":"u","traffic":[1,2,3,4]})", "invalid length 4, expected fewer elements in array"},
      {R"({"uuid":"u","traffic":{"used":1.5}})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"uuid":"u","traffic":null})", "invalid type: null, expected struct TrafficQuota"},
  };
  for (const auto& c : cases) {
    auto me = nodeapi::parse_me_response(c.text);
    // The one accepted row fixes the values checked here; another accepted row would need pro true
    // and the same traffic.
    if (*c.error == '\0') {
      ASSERT_TRUE(me) << c.text << ": " << me.error();
      EXPECT_TRUE(me->pro);
      EXPECT_EQ(me->traffic, (nodeapi::TrafficQuota{1, 2, 3}));
    } else {
      ASSERT_FALSE(me) << c.text;
      EXPECT_THAT(me.error(), HasSubstr(c.error)) << c.text;
    }
  }
}

TEST(AccountRecord, SyntaxErrorsCarryTheirPosition) {
  // The trailing comma sits after the newline, so the reported line must be 2.
  auto me = nodeapi::parse_me_response("{\"uuid\":\"u\",\n\"traffic\":{},}");
  ASSERT_FALSE(me);
  EXPECT_THAT(me.error(), HasSubstr("line 2"));
  EXPECT_THAT(me.error(), HasSubstr("column"));
}

TEST(AccountRecord, EnabledAndQuotaRules) {
  // Only the value 1 means enabled; other non-zero numbers do not count as true.
  for (int enable : {0, 2, -5}) {
    nodeapi::MeResponse me;
    me.enable = enable;
    EXPECT_FALSE(me.enabled()) << enable;
  }
  // The members are used, total, remaining. A total of 0 means no limit, so 5 used is not
  // exhausted, whereas 5 of 5 is. The extra parentheses keep the commas inside the braces from
  // splitting the macro's arguments.
  EXPECT_FALSE((nodeapi::TrafficQuota{5, 0, 0}.exhausted()));  // no limit
  EXPECT_TRUE((nodeapi::TrafficQuota{5, 5, 0}.exhausted()));
  EXPECT_FALSE((nodeapi::TrafficQuota{5, 10, 5}.exhausted()));
}

// Valid JSON never fails here: anything but true, the integer 1, or the trimmed text "1" or "true"
// in any letter case gives false. Even 1.0 is false. Malformed JSON is the case that returns an
// error.
TEST(LenientBool, Table) {
  struct Case {
    const char* json;
    bool value;
  } cases[] = {
      {"true", true},      {"false", false},     {"1", true},          {"0", false},       {"2", false},
      {"-1", false},       {"1.0", false},       {"1e0", false},       {R"(" True ")", true},
      {R"("TRUE")", true}, {R"("1")", true},     {R"("\u00a01\u3000")", true},       {R"("yes")", false},
      {R"("on")", false},  {R"("0")", false},    {R"("")", false},     {"null", false},    {"[true]", false},
      {"{}", false},       {R"("truee")", false},
  };
  for (const auto& c : cases) {
    auto v = nodeapi::lenient_bool_from_json(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(*v, c.value) << c.json;
  }
  EXPECT_FALSE(nodeapi::lenient_bool_from_json("tru"));
}

// The input is out of order on purpose. The output follows the declared order, drops the unknown
// "extra", fills the missing quota members with 0 and turns "pro":"1" into true. Inside a node the
// keys come out sorted, and the last of two equal keys wins, so b is 3.
TEST(AccountCache, WritesEveryKeyInDeclaredOrder) {
  auto me = nodeapi::parse_me_response(
      R"({"nodes":[{"b":1,"a":2.5,"b":3},"x"],"pro":"1","traffic":{"remaining":3},"uuid":"u","extra":1})");
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ(me->write_json_pretty(), R"({
  "uuid": "u",
  "enable": 1,
  "pro": true,
  "traffic": {
    "used": 0,
    "total": 0,
    "remaining": 3
  },
  "speed_limit": 0,
  "device_limit": 0,
  "nodes": [
    {
      "a": 2.5,
      "b": 3
    },
    "x"
  ],
  "networkSetting": null
})");

  // Unset optional members are written as null and empty lists as [], so no key disappears from
  // the cache.
  me->networkSetting = nodeapi::NetworkSetting{"ws", std::nullopt, "/p", nodeapi::GrpcSettings{},
                                               nodeapi::RealitySettings{std::nullopt, {"sni"}, {}}};
  EXPECT_THAT(me->write_json_pretty(), HasSubstr(R"("networkSetting": {
    "network": "ws",
    "security": null,
    "path": "/p",
    "grpcSettings": {
      "serviceName": null
    },
    "realitySettings": {
      "target": null,
      "serverNames": [
        "sni"
      ],
      "shortIds": []
    }
  })"));
}

// -9007199254740993 is one step beyond 2^53 in size, which a double cannot hold, so finding it
// unchanged proves that node integers do not pass through floating point. The traffic total is the
// u64 maximum for a similar reason.
TEST(AccountCache, RoundTripsToAnEqualRecord) {
  const char* text = R"({"uuid":" u ","enable":-3,"pro":1,"traffic":{"used":1,"total":18446744073709551615,"remaining":2},
    "speed_limit":7,"device_limit":8,"nodes":[[1,"n","vmess","h",1],{"node_id":-9007199254740993,"f":-0.5,"z":null}],
    "networkSetting":{"network":"grpc","grpcSettings":{"serviceName":"svc"},"realitySettings":{"target":"t","shortIds":["ab"]}}})";
  auto me = nodeapi::parse_me_response(text);
  ASSERT_TRUE(me) << me.error();
  const auto written = me->write_json_pretty();
  auto back = nodeapi::parse_me_response(written);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, *me);
  EXPECT_EQ(back->write_json_pretty(), written);
  EXPECT_THAT(written, HasSubstr("-9007199254740993"));
}

TEST(TrafficQuota, OtherForms) {
  const nodeapi::TrafficQuota q{1, 2, 3};
  EXPECT_EQ(nodeapi::write_traffic_quota_compact(q), R"({"used":1,"total":2,"remaining":3})");
  EXPECT_EQ(nodeapi::traffic_quota_to_value(q), (json{{"used", 1}, {"total", 2}, {"remaining", 3}}));
  // Unlike the account record, a quota array may be shorter than its member list; here only used
  // is given.
  EXPECT_EQ(nodeapi::parse_traffic_quota("[4]")->used, 4u);
}

}  // namespace
}  // namespace wexo
