/*
 * Covers the list of core downloads offered by the account service, from decoding to the choice of
 * one artifact for a target. Decoding checks only the shape and types, so a list with an unusable
 * URL or checksum still loads; select_core_artifact then validates the chosen entry and returns a
 * normalised copy or a coded error. Two small one-field answers are decoded under the same rules.
 */
#include "nodeapi/core_artifact.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wexo {
namespace {

using ::testing::HasSubstr;

const std::string kSha(64, 'a');

// An artifact may be an array of url, sha256, version and size, where the last two can be left
// off: two elements pass and one fails. The cores member itself must be an object when present.
TEST(CoreList, Decoding) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{}", ""},
      {R"({"cores":{}})", ""},
      {R"({"cores":{},"other":1})", ""},
      {R"({"cores":null})", "invalid type: null, expected a map"},
      {R"({"cores":[]})", "invalid type: sequence, expected a map"},
      {R"({"cores":{},"cores":{}})", "duplicate field `cores`"},
      {R"({"cores":{"t":["https://x","s"]}})", ""},
      {R"({"cores":{"t":["https://x"]}})", "invalid length 1, expected struct MihomoCoreArtifact with 4 elements"},
      {R"({"cores":{"t":{"url":"u","sha256":"s","size":-1}}})", "invalid value: integer `-1`, expected u64"},
      {R"({"cores":{"t":{"url":"u","sha256":"s","size":1.5}}})", "invalid type: floating point"},
      {R"({"cores":{"t":{"url":"u"}}})", "missing field `sha256`"},
      {R"({"cores":{"t":{"url":"u","url":"v","sha256":"s"}}})", "duplicate field `url`"},
      {R"({"cores":{"t":"x"}})", "expected struct MihomoCoreArtifact"},
      {R"("x")", "expected struct MihomoCoreResponse"},
  };
  for (const auto& c : cases) {
    auto list = nodeapi::MihomoCoreResponse::from_json(c.text);
    if (*c.error == '\0') {
      EXPECT_TRUE(list) << c.text << ": " << list.error();
    } else {
      ASSERT_FALSE(list) << c.text;
      EXPECT_THAT(list.error(), HasSubstr(c.error)) << c.text;
    }
  }
  // Repeated targets are treated differently from repeated fields: a second url within an artifact
  // is an error, but a second "t" in the map replaces the first.
  auto twice = nodeapi::MihomoCoreResponse::from_json(
      R"({"cores":{"t":{"url":"first","sha256":"s"},"t":{"url":"second","sha256":"s"}}})");
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->cores.at("t").url, "second");
  EXPECT_EQ(twice->cores.size(), 1u);
}

// Both answers refuse a value that is not a string. The key answer ignores unknown members and can
// also come as a one-element array.
TEST(AuxRecords, KeyAndUrlAnswers) {
  EXPECT_EQ(nodeapi::GetAKeyResponse::from_json(R"({"key":"k","x":1})")->key, "k");
  EXPECT_EQ(nodeapi::GetAKeyResponse::from_json(R"(["k"])")->key, "k");
  EXPECT_FALSE(nodeapi::GetAKeyResponse::from_json(R"({"key":5})"));
  EXPECT_FALSE(nodeapi::ActionUrlResponse::from_json(R"({"url":null})"));
  EXPECT_THAT(nodeapi::ActionUrlResponse::from_json(R"({"url":"a","url":"b"})").error(), HasSubstr("duplicate field"));
  EXPECT_THAT(nodeapi::ActionUrlResponse::from_json(R"(1)").error(), HasSubstr("struct ActionUrlResponse"));
}

// The order is URL, checksum, size, and the first failure decides the code: the ftp row has all
// three wrong and reports the URL. Normalising trims the URL, lower-cases scheme and host and
// drops the default port, so ":443" vanishes while ":8443" stays. A missing size is accepted, but
// a size of 0 is not.
TEST(CoreArtifact, ChecksInOrderAndNormalises) {
  struct Case {
    const char* url;
    // One row ends in the two bytes C3 A9, which makes it 64 bytes long; a check of length alone
    // would accept it, so the hex digits must be checked too.
    std::string sha;
    std::optional<std::uint64_t> size;
    const char* code;  // empty: accepted
    const char* normalized_url = "";
  } cases[] = {
      {"HTTPS://Dl.Example.COM:443/core/mihomo", kSha, 10, "", "https://dl.example.com/core/mihomo"},
      {"  https://dl.example.com/m \t", kSha, std::nullopt, "", "https://dl.example.com/m"},
      {"https://dl.example.com:8443/m", kSha, 1, "", "https://dl.example.com:8443/m"},
      {"http://dl.example.com/m", kSha, 1, "MIHOMO_CORE_URL_INVALID"},
      {"/relative/m", kSha, 1, "MIHOMO_CORE_URL_INVALID"},
      {"not a url", kSha, 1, "MIHOMO_CORE_URL_INVALID"},
      {"https://", kSha, 1, "MIHOMO_CORE_URL_INVALID"},
      {"ftp://x/y", "bad", 0, "MIHOMO_CORE_URL_INVALID"},
      {"https://x/y", "  " + std::string(64, 'A') + " ", 1, "", "https://x/y"},
      {"https://x/y", std::string(63, 'a'), 1, "MIHOMO_CORE_SHA256_INVALID"},
      {"https://x/y", std::string(65, 'a'), 1, "MIHOMO_CORE_SHA256_INVALID"},
      {"https://x/y", std::string(63, 'a') + "g", 1, "MIHOMO_CORE_SHA256_INVALID"},
      {"https://x/y", std::string(62, 'a') + "\xC3\xA9", 1, "MIHOMO_CORE_SHA256_INVALID"},
      {"https://x/y", "bad", 0, "MIHOMO_CORE_SHA256_INVALID"},
      {"https://x/y", kSha, 0, "MIHOMO_CORE_SIZE_INVALID"},
  };
  for (const auto& c : cases) {
    nodeapi::MihomoCoreResponse list;
    list.cores["linux-x64"] = nodeapi::MihomoCoreArtifact{c.url, c.sha, "  v1.2 ", c.size};
    auto chosen = nodeapi::select_core_artifact(list, "linux-x64");
    if (*c.code == '\0') {
      ASSERT_TRUE(chosen) << c.url << " " << chosen.error().fmt_debug();
      EXPECT_EQ(chosen->url, c.normalized_url);
      // Holds for the padded upper-case row as well: the checksum comes back trimmed and in lower
      // case.
      EXPECT_EQ(chosen->sha256, std::string(64, 'a'));
      EXPECT_EQ(chosen->version, "v1.2");
      EXPECT_EQ(chosen->size, c.size);
    } else {
      ASSERT_FALSE(chosen) << c.url << " " << c.sha;
      EXPECT_EQ(chosen.error().code, c.code) << c.url << " " << c.sha;
      // The details name just the target, whichever check failed.
      EXPECT_EQ(chosen.error().details, (json{{"target", "linux-x64"}}));
    }
  }
}

TEST(CoreArtifact, TargetAndVersion) {
  nodeapi::MihomoCoreResponse list;
  // The version consists only of blanks, including U+3000, and must come back as absent instead of
  // as an empty text.
  list.cores["windows-x64"] = nodeapi::MihomoCoreArtifact{"https://x/y", kSha, " \u3000", std::nullopt};
  // Targets are matched by exact case, so "Windows-x64" does not find "windows-x64", and the error
  // repeats the name as it was asked for.
  auto missing = nodeapi::select_core_artifact(list, "Windows-x64");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AppError::make("MIHOMO_CORE_TARGET_UNAVAILABLE",
                                            "The account service has no mihomo core for this platform",
                                            json{{"target", "Windows-x64"}}));
  auto found = nodeapi::select_core_artifact(list, "windows-x64");
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->version);
  EXPECT_FALSE(found->size);
  EXPECT_EQ(list.cores.at("windows-x64").version, " \u3000");  // the list is only read
}

}  // namespace
}  // namespace wexo
