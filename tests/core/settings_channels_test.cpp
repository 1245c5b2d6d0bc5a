/*
 * Runs settings:get and settings:set through the IPC entry point against a FakeApp, which supplies
 * the data folder and the login item and records events and tray refreshes. Get merges the stored
 * file with the real state of the login item. Set reads the old file, brings the login item in
 * line, saves the normalised record and only then announces the change; if the save fails, the
 * login item goes back to what the old file says. The last test covers the language taken from
 * environment variables.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "commands/settings_commands/settings_commands.hpp"
#include "app/app.hpp"
#include "store/atomic_file.hpp"
#include "support/fake_app.hpp"
#include "support/scoped_env.hpp"

namespace wexo {
namespace {
namespace sc = commands::settings_commands;
using testing::Emitted;
using testing::FakeApp;

// Sends one request and returns the parsed envelope, so tests reach ok, data and error by key and
// key order does not matter here. The payload member is always sent, as null when the caller gives
// none.
json call(FakeApp& app, std::string_view channel, const json& payload = nullptr) {
  json args = {{"request", {{"channel", channel}, {"payload", payload}}}};
  auto reply = app::ipc_invoke(app, args.dump());
  EXPECT_TRUE(reply);
  return json::parse(*reply);
}

// The node has blanks around it and the locale has a region, so a successful set must turn them
// into "42" and "pt". Every other field differs from its default, so a field that was dropped
// would show.
const json kGood = {{"proxyMode", "smart"}, {"selectedNodeId", " 42 "}, {"locale", "pt-BR"}, {"autoRefresh", "6h"},
                    {"closeToTray", false}, {"startOnBoot", true},     {"theme", "dark"}};

TEST(SettingsChannels, GetReportsTheLoginItemNotTheFile) {
  FakeApp app;
  // No settings file exists and the default for startOnBoot is false, so a true in the reply can
  // only come from the login item.
  app.autostart_.enabled = true;
  auto reply = call(app, "settings:get");
  EXPECT_EQ(reply["data"]["startOnBoot"], true);
  EXPECT_EQ(reply["data"]["proxyMode"], "split");
  EXPECT_FALSE(app.read_file("settings.json")) << "reading never writes";

  // Now the file says on and the item says off, and the item wins. The locale zh-CN comes back as
  // zh, so get normalises what it read.
  app.write_file("settings.json", R"({"startOnBoot":true,"locale":"zh-CN"})");
  app.autostart_.enabled = false;
  reply = call(app, "settings:get");
  EXPECT_EQ(reply["data"]["startOnBoot"], false);
  EXPECT_EQ(reply["data"]["locale"], "zh");
}

TEST(SettingsChannels, GetErrors) {
  struct Case {
    const char* file;
    const char* code;
  };
  // Text that does not parse is reported with the path of the file. JSON that parses but holds a
  // value the settings do not allow gets SETTINGS_INVALID.
  const Case cases[] = {
      {"{", "DATA_STORE_INVALID_JSON"},
      {"\xEF\xBB\xBF{}", "DATA_STORE_INVALID_JSON"},
      {"  ", "DATA_STORE_INVALID_JSON"},
      {R"({"locale":"fr"})", "SETTINGS_INVALID"},
  };
  for (const auto& c : cases) {
    FakeApp app;
    app.write_file("settings.json", c.file);
    auto reply = call(app, "settings:get");
    EXPECT_EQ(reply["error"]["code"], c.code) << c.file;
    if (std::string_view(c.code) == "DATA_STORE_INVALID_JSON") {
      EXPECT_EQ(reply["error"]["details"]["path"], app.file("settings.json").string());
    }
  }
  FakeApp app;
  // When the login item cannot be read, get fails as a whole and does not fall back to the value
  // in the file.
  app.autostart_.fail_read = "registry gone";
  auto reply = call(app, "settings:get");
  EXPECT_EQ(reply["error"], json::parse(R"({"code":"AUTOSTART_ERROR","message":"Failed to update the system startup setting",
                                            "details":{"operation":"read","reason":"registry gone"}})"));
}

TEST(SettingsChannels, SetStoresNormalisesAndAnnouncesInOrder) {
  FakeApp app;
  auto reply = call(app, "settings:set", kGood);
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["data"]["locale"], "pt");
  EXPECT_EQ(reply["data"]["selectedNodeId"], "42");
  EXPECT_TRUE(app.autostart_.enabled);
  // The file is the indented form in field declaration order, with no line break at the end.
  EXPECT_EQ(*app.read_file("settings.json"),
            "{\n  \"proxyMode\": \"smart\",\n  \"selectedNodeId\": \"42\",\n  \"locale\": \"pt\",\n"
            "  \"autoRefresh\": \"6h\",\n  \"closeToTray\": false,\n  \"startOnBoot\": true,\n  \"theme\": \"dark\"\n}");
  // The order is part of the check: the narrower selection event comes first, then the full
  // record. Both already carry the normalised values.
  EXPECT_EQ(app.events(),
            (std::vector<Emitted>{
                {"selection:onChange", R"({"mode":"smart","nodeId":"42"})"},
                {"settings:onChange",
                 R"({"proxyMode":"smart","selectedNodeId":"42","locale":"pt","autoRefresh":"6h","closeToTray":false,"startOnBoot":true,"theme":"dark"})"},
            }));
  EXPECT_EQ(app.count("tray_refresh"), 1);
  // The tray state stores the mode with a "mode." prefix, not the bare name used in the settings.
  EXPECT_EQ(app.state().trayMode.get(), "mode.smart");
  EXPECT_EQ(app.state().trayLocale.get(), "pt");
  EXPECT_EQ(app.state().traySelectedNodeId.get(), "42");
  EXPECT_TRUE(app.state().settingsChanged.take());

  // A payload without selectedNodeId clears the node: the payload replaces the whole record.
  app.clear_records();
  // The login item is still on from the first call, so startOnBoot true asks for no change. The
  // missing proxyMode falls back to its default, split, as the event shows.
  reply = call(app, "settings:set", json{{"startOnBoot", true}});
  EXPECT_EQ(reply["data"]["selectedNodeId"], nullptr);
  EXPECT_EQ(app.events().front(), (Emitted{"selection:onChange", R"({"mode":"split","nodeId":null})"}));
  EXPECT_EQ(app.autostart_.calls.back(), "read") << "an unchanged login item is only read";
}

TEST(SettingsChannels, SetRollsTheLoginItemBackWhenTheSaveFails) {
  struct Case {
    const char* name;
    json payload;
    std::function<void(FakeApp&)> arrange;
    const char* code;
  };
  json unsupported = kGood;
  // The locale is a string, so the payload still decodes. It is refused only after the login item
  // has been read, which is why this case goes through the rollback as well.
  unsupported["locale"] = "fr-FR";
  const Case cases[] = {
      {"unsupported locale", unsupported, [](FakeApp&) {}, "SETTINGS_INVALID"},
      {"rename fails", kGood, [](FakeApp&) { store::testing::fail_rename_with(EIO); }, "DATA_STORE_WRITE_FAILED"},
  };
  for (const auto& c : cases) {
    FakeApp app;
    app.write_file("settings.json", R"({"startOnBoot":false,"theme":"light"})");
    const auto before = app.read_file("settings.json");
    app.autostart_.enabled = true;  // the item says on, the file says off: the file decides the rollback
    c.arrange(app);
    auto reply = call(app, "settings:set", c.payload);
    EXPECT_EQ(reply["error"]["code"], c.code) << c.name;
    // The first read finds the item on, as the payload wants, so nothing is switched. After the
    // failed save the second read finds it on while the old file says off, so it is disabled.
    EXPECT_EQ(app.autostart_.calls, (std::vector<std::string>{"read", "read", "disable"})) << c.name;
    EXPECT_FALSE(app.autostart_.enabled) << c.name;
    EXPECT_EQ(app.read_file("settings.json"), before) << c.name;
    EXPECT_TRUE(app.events().empty()) << c.name;
    EXPECT_EQ(app.count("tray_refresh"), 0) << c.name;
    // The iterator counts the entries of the data folder; the one left is settings.json.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app.data_dir()), {}), 1) << "no temporary file left";
  }
}

TEST(SettingsChannels, SetRefusals) {
  FakeApp app;
  app.write_file("settings.json", "{bad");
  auto reply = call(app, "settings:set", kGood);
  EXPECT_EQ(reply["error"]["code"], "DATA_STORE_INVALID_JSON");
  EXPECT_EQ(*app.read_file("settings.json"), "{bad") << "an unreadable file is never replaced";
  // The old file is read before the login item is touched, so an unreadable file stops the call
  // with nothing to undo.
  EXPECT_TRUE(app.autostart_.calls.empty());

  FakeApp app2;
  reply = call(app2, "settings:set", "x");
  EXPECT_EQ(reply["error"]["code"], "INVALID_IPC_PAYLOAD");
  EXPECT_EQ(reply["error"]["details"]["channel"], "settings:set");

  FakeApp app3;
  // A refused enable ends the call before the save, so no settings file appears.
  app3.autostart_.fail_enable = "denied";
  reply = call(app3, "settings:set", kGood);
  EXPECT_EQ(reply["error"]["details"], json::parse(R"({"operation":"enable","reason":"denied"})"));
  EXPECT_FALSE(app3.read_file("settings.json"));
}

TEST(SettingsChannels, EmissionFailureDoesNotStopTheSecondEvent) {
  FakeApp app;
  // The change is already saved when events go out, so a failed event neither turns the reply into
  // an error nor holds back the next event.
  app.fail_emit = "selection:onChange";
  auto reply = call(app, "settings:set", kGood);
  EXPECT_EQ(reply["ok"], true);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].event, "settings:onChange");
}

TEST(SettingsChannels, SystemLocaleFromTheEnvironment) {
  struct Case {
    const char* language;
    const char* lang;
    const char* want;
  };
  // LANGUAGE may be a list separated by colons; zh_CN:en gives zh. Region and encoding are
  // dropped, so pt_BR.UTF-8 gives pt. An unsupported language, the C locale and no variable at all
  // give en.
  const Case cases[] = {
      {"zh_CN:en", nullptr, "zh"}, {nullptr, "pt_BR.UTF-8", "pt"}, {nullptr, "fr_FR.UTF-8", "en"},
      {nullptr, "C", "en"},        {nullptr, nullptr, "en"},
  };
  testing::ScopedEnv env;
  for (const auto& c : cases) {
    // Both are cleared so that the environment of the machine running the test cannot decide the
    // result.
    env.unset("LC_ALL");
    env.unset("LC_MESSAGES");
    c.language ? env.set("LANGUAGE", c.language) : env.unset("LANGUAGE");
    c.lang ? env.set("LANG", c.lang) : env.unset("LANG");
    EXPECT_EQ(sc::system_locale(), c.want);
  }
}

}  // namespace
}  // namespace wexo
