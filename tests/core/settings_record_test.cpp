/*
 * Pins the settings record at three points: the text it writes, the JSON it accepts, and the
 * normalising that follows. Reading checks shape and type and fills in defaults; normalising
 * judges the strings, trimming the node identifier and cutting the locale down to a supported
 * language. Written forms are compared as whole text, so the order of fields is part of the
 * contract.
 */
#include <gtest/gtest.h>

#include "commands/settings_commands/settings_commands.hpp"
#include "state/user_settings.hpp"

namespace wexo {
namespace {
using state::UserSettings;
namespace sc = commands::settings_commands;

TEST(SettingsRecord, DefaultsWrittenInTheirExactPrettyForm) {
  EXPECT_EQ(UserSettings{}.write_json_pretty(),
            "{\n  \"proxyMode\": \"split\",\n  \"selectedNodeId\": null,\n  \"locale\": null,\n  \"autoRefresh\": \"12h\",\n"
            "  \"closeToTray\": true,\n  \"startOnBoot\": false,\n  \"theme\": \"system\"\n}");
  EXPECT_EQ(UserSettings{}.write_json(),
            R"({"proxyMode":"split","selectedNodeId":null,"locale":null,"autoRefresh":"12h","closeToTray":true,"startOnBoot":false,"theme":"system"})");
  // write_json keeps the order in which the fields are declared, but to_value builds a JSON object
  // whose keys come out sorted. The content is the same, yet the two texts are not interchangeable
  // where bytes are compared.
  EXPECT_EQ(UserSettings{}.to_value().dump(),
            R"({"autoRefresh":"12h","closeToTray":true,"locale":null,"proxyMode":"split","selectedNodeId":null,"startOnBoot":false,"theme":"system"})");
}

TEST(SettingsRecord, Reading) {
  struct Case {
    const char* text;
    const char* compact;  // nullptr: refused
  };
  // A missing field takes its default, but null for closeToTray is refused. The array form may
  // stop early: ["global"] sets the mode and leaves the other six at their defaults, while an
  // eighth element is an error. A mode may also be an object with exactly one key whose value is
  // null.
  const Case cases[] = {
      {"{}", R"({"proxyMode":"split","selectedNodeId":null,"locale":null,"autoRefresh":"12h","closeToTray":true,"startOnBoot":false,"theme":"system"})"},
      {R"({"theme":"dark","unknown":[1,2]})", R"({"proxyMode":"split","selectedNodeId":null,"locale":null,"autoRefresh":"12h","closeToTray":true,"startOnBoot":false,"theme":"dark"})"},
      {R"({"proxyMode":{"smart":null}})", R"({"proxyMode":"smart","selectedNodeId":null,"locale":null,"autoRefresh":"12h","closeToTray":true,"startOnBoot":false,"theme":"system"})"},
      {R"(["global"])", R"({"proxyMode":"global","selectedNodeId":null,"locale":null,"autoRefresh":"12h","closeToTray":true,"startOnBoot":false,"theme":"system"})"},
      {R"(["smart","7","en","off",false,true,"light"])", R"({"proxyMode":"smart","selectedNodeId":"7","locale":"en","autoRefresh":"off","closeToTray":false,"startOnBoot":true,"theme":"light"})"},
      {R"({"proxyMode":"Smart"})", nullptr},
      {R"({"proxyMode":{"smart":null,"global":null}})", nullptr},
      {R"({"proxyMode":{"smart":1}})", nullptr},
      {R"({"proxyMode":1})", nullptr},
      {R"(["split",null,null,"12h",true,false,"system",1])", nullptr},
      {R"({"closeToTray":null})", nullptr},
      {R"({"closeToTray":1})", nullptr},
      {R"({"selectedNodeId":12})", nullptr},
      {R"({"theme":"dark","theme":"light"})", nullptr},
      {R"("split")", nullptr},
      {"null", nullptr},
      {"", nullptr},
      {"\xEF\xBB\xBF{}", nullptr},
  };
  for (const auto& c : cases) {
    auto read = UserSettings::from_json(c.text);
    if (c.compact) {
      ASSERT_TRUE(read) << c.text << ": " << read.error();
      EXPECT_EQ(read->write_json(), c.compact) << c.text;
    } else {
      EXPECT_FALSE(read) << c.text;
    }
  }
  auto unknown = UserSettings::from_json(R"({"proxyMode":"Smart"})");
  EXPECT_EQ(unknown.error(), "field `proxyMode`: unknown variant \"Smart\", expected one of `split`, `smart`, `global`");
}

TEST(SettingsRecord, Normalisation) {
  struct Case {
    // The wanted values are compared only when error is null; the failing rows leave them empty.
    std::optional<std::string> node, locale;
    std::optional<std::string> want_node, want_locale;
    const char* error;  // nullptr: passes
  };
  const std::string b256(256, 'x');
  // Trimming comes before the length check: 256 characters with a wide blank on either side pass,
  // 257 do not. A node of blanks alone becomes no node. A locale is cut at the hyphen and
  // lowercased. Characters and length are checked before the language is looked up, so en_US and
  // the 36-character tag are invalid, while -en passes that check and fails because its first part
  // is empty.
  const Case cases[] = {
      {"  1024  ", std::nullopt, "1024", std::nullopt, nullptr},
      {"   ", std::nullopt, std::nullopt, std::nullopt, nullptr},
      {"\u3000" + b256 + "\u00A0", std::nullopt, b256, std::nullopt, nullptr},
      {b256 + "y", std::nullopt, {}, {}, "The selected node identifier is invalid"},
      {"a\tb", std::nullopt, {}, {}, "The selected node identifier is invalid"},
      {"a\u0085b", std::nullopt, {}, {}, "The selected node identifier is invalid"},
      {"abc", std::nullopt, "abc", std::nullopt, nullptr},
      {std::nullopt, "zh-CN", std::nullopt, "zh", nullptr},
      {std::nullopt, " pt-BR ", std::nullopt, "pt", nullptr},
      {std::nullopt, "EN", std::nullopt, "en", nullptr},
      {std::nullopt, "", std::nullopt, std::nullopt, nullptr},
      {std::nullopt, "en_US", {}, {}, "The locale identifier is invalid"},
      {std::nullopt, "en-" + std::string(33, 'a'), {}, {}, "The locale identifier is invalid"},
      {std::nullopt, "fr-FR", {}, {}, "The selected locale is not supported"},
      {std::nullopt, "-en", {}, {}, "The selected locale is not supported"},
  };
  for (const auto& c : cases) {
    UserSettings s;
    s.selectedNodeId = c.node;
    s.locale = c.locale;
    auto n = sc::normalize_settings(s);
    if (c.error) {
      ASSERT_FALSE(n);
      EXPECT_EQ(n.error(), AppError::make("SETTINGS_INVALID", c.error));
    } else {
      ASSERT_TRUE(n) << n.error().message;
      EXPECT_EQ(n->selectedNodeId, c.want_node);
      EXPECT_EQ(n->locale, c.want_locale);
      // Get normalises the record that set has already stored in normalised form, so a second pass
      // must leave it as it is.
      EXPECT_EQ(sc::normalize_settings(*n), n) << "normalising twice changes nothing";
    }
  }
}

TEST(SettingsRecord, SystemLanguage) {
  // System names are read more loosely than the locale setting: pt_BR with an underscore gives pt
  // here, while normalize_settings refuses en_US. A language that is not supported gives no value,
  // not an error.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"zh-Hans-CN", "zh"}, {"pt_BR", "pt"}, {" RU ", "ru"}, {"fr-FR", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [name, lang] : cases) EXPECT_EQ(sc::supported_language(name), lang) << name;
}

}  // namespace
}  // namespace wexo
