/*
 * Exercises the storage of the account key in config.json, from checking the text through sealing
 * and loading to replacement. A fixture test fills the document by hand or with save_account_key,
 * then reads it back through the key:get call, load_account_key or require_account_key. The sealed
 * form depends on a protection key kept in a separate folder, so switching that folder makes the
 * same document unreadable. That folder setting outlives the fixture object, which is why it is
 * set before and cleared after each test. The last test covers the base64 codec used for the
 * sealed member.
 */
#include "commands/account/key_store.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "lib/base64.hpp"
#include "platform/data_protection.hpp"
#include "support/fake_app.hpp"

namespace wexo {
namespace {

namespace account = commands::account;
using ::testing::HasSubstr;

const AppError kKeyInvalid = AppError::make("KEY_INVALID", "The account key is empty or invalid");

class KeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { use_key_dir("user-a"); }
  void TearDown() override { platform::testing::set_protection_key_dir(std::nullopt); }

  void use_key_dir(const std::string& user) { platform::testing::set_protection_key_dir(keys_root() / user); }
  // The key folders lie beside the data directory, not in it, so use_key_dir can change the user
  // while config.json stays where it is.
  std::filesystem::path keys_root() const { return app.data_dir().parent_path() / "keys"; }
  // Goes through the dispatcher, so the tests see the JSON that an IPC caller gets, with null for
  // an absent key.
  Result<json> key_get() { return commands::dispatch_ipc(app, state::IpcInvokeRequest{"key:get", nullptr}); }

  testing::FakeApp app;
};

// Blanks are trimmed at both ends first, Unicode ones included; what is left must be non-empty
// valid UTF-8 without control characters. A tab is therefore fine at an end but not inside. The
// limit is 512 bytes after trimming, not characters: 200 three-byte characters make 600 bytes and
// fail, while 512 letters between four blanks pass.
TEST(KeyValidation, Table) {
  struct Case {
    std::string text;
    std::optional<std::string> key;  // nullopt: KEY_INVALID
  } cases[] = {
      {"abc", "abc"},
      {" \t abc \n", "abc"},
      {"\xE3\x80\x80key", "key"},                       // leading U+3000
      {"a b\xC2\xA0" "c", "a b\xC2\xA0" "c"},           // blank and U+00A0 inside
      {"a\tb", std::nullopt},
      {"a\xC2\x85" "b", std::nullopt},                  // U+0085 inside
      {"a\x7F", std::nullopt},
      {"", std::nullopt},
      {" \xE2\x80\x80 ", std::nullopt},
      {std::string(512, 'k'), std::string(512, 'k')},
      {std::string(513, 'k'), std::nullopt},
      {"  " + std::string(512, 'k') + "  ", std::string(512, 'k')},
      {[] { std::string s; for (int i = 0; i < 200; ++i) s += "\xE4\xB8\xAD"; return s; }(), std::nullopt},
      {"\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    auto res = account::validate_account_key(c.text);
    if (c.key) {
      ASSERT_TRUE(res) << c.text;
      EXPECT_EQ(*res, *c.key);
    } else {
      ASSERT_FALSE(res) << c.text;
      EXPECT_EQ(res.error(), kKeyInvalid);
    }
  }
}

TEST_F(KeyStoreTest, NoKeyStored) {
  for (const char* doc : {"", "{}", R"({"accountKey":null})", R"({"accountKeyProtected":null,"other":1})", "[null]"}) {
    // An empty doc skips the write, so that pass runs with no config.json; it has to precede the
    // others, whose file stays on disk.
    if (*doc) app.write_file("config.json", doc);
    EXPECT_EQ(key_get(), (json{{"key", nullptr}})) << doc;
    // The same state has two readings: key:get succeeds with null, while require_account_key turns
    // it into an error.
    auto required = account::require_account_key(app);
    ASSERT_FALSE(required);
    EXPECT_EQ(required.error(), AppError::make("KEY_MISSING", "No account key is stored"));
  }
}

TEST_F(KeyStoreTest, SaveWritesOnlyTheProtectedFormAndLoadsItTrimmed) {
  app.write_file("config.json", R"({"accountKey":"old-plain","other":true})");
  ASSERT_TRUE(account::save_account_key(app, "  new key\xC2\xA0 "));
  const auto text = *app.read_file("config.json");
  EXPECT_THAT(text, ::testing::StartsWith("{\n  \"accountKeyProtected\": \""));
  EXPECT_THAT(text, ::testing::EndsWith("\"\n}"));
  // The pattern includes the closing quote, so it matches the clear member's name but not
  // accountKeyProtected, where the name goes on.
  EXPECT_THAT(text, ::testing::Not(HasSubstr("accountKey\"")));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("new key")));
  EXPECT_EQ(key_get(), (json{{"key", "new key"}}));
  EXPECT_EQ(account::require_account_key(app), "new key");

  struct stat st{};
  ASSERT_EQ(::stat(app.file("config.json").c_str(), &st), 0);
  // The mask strips the file type bits from st_mode and leaves the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto key_file = keys_root() / "user-a" / "data-protection.key";
  ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(key_file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Reading a clear key also rewrites the document in sealed form. The second read therefore takes
// the other path, through the sealed member, and has to give the same trimmed text.
TEST_F(KeyStoreTest, ClearKeyIsReadThenStoredProtected) {
  app.write_file("config.json", R"({"accountKey":"  plain-key ","unknown":[1]})");
  EXPECT_EQ(key_get(), (json{{"key", "plain-key"}}));
  const auto text = *app.read_file("config.json");
  EXPECT_THAT(text, HasSubstr("accountKeyProtected"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("plain-key")));
  EXPECT_EQ(key_get(), (json{{"key", "plain-key"}}));
}

TEST_F(KeyStoreTest, ProtectedMemberWinsOverPlain) {
  ASSERT_TRUE(account::save_account_key(app, "sealed"));
  // Starting from a saved document gives a blob that really opens; the clear member is then added
  // beside it so that both are candidates.
  auto doc = json::parse(*app.read_file("config.json"));
  doc["accountKey"] = "plain";
  app.write_file("config.json", doc.dump());
  EXPECT_EQ(key_get(), (json{{"key", "sealed"}}));
}

// A member that is present but fails validation is an error, unlike the null of NoKeyStored, and
// the read must not rewrite the file as it does for a good clear key.
TEST_F(KeyStoreTest, InvalidStoredKeysAreKeyInvalidNotAbsent) {
  for (const char* doc : {R"({"accountKey":""})", R"({"accountKey":"   "})", R"({"accountKey":"a\u0001b"})"}) {
    app.write_file("config.json", doc);
    auto res = key_get();
    ASSERT_FALSE(res) << doc;
    EXPECT_EQ(res.error(), kKeyInvalid) << doc;
    EXPECT_EQ(*app.read_file("config.json"), doc);
  }
}

// The first two rows fail while the sealed member is opened and give the read error; the others
// fail while the document itself is decoded and give the JSON error. Both kinds carry the file
// path and a reason in their details.
TEST_F(KeyStoreTest, UnreadableDocuments) {
  struct Case {
    std::string doc;
    const char* code;
    const char* reason;
  } cases[] = {
      {R"({"accountKeyProtected":"not base64!"})", "DATA_STORE_READ_FAILED", "base64"},
      {R"({"accountKeyProtected":")" + base64::encode("\x01short") + R"("})", "DATA_STORE_READ_FAILED", "format"},
      {R"({"accountKey":1})", "DATA_STORE_INVALID_JSON", "expected a string"},
      {R"({"accountKey":"a","accountKey":"b"})", "DATA_STORE_INVALID_JSON", "duplicate field"},
      {R"("key")", "DATA_STORE_INVALID_JSON", "struct AppConfig"},
      {"{", "DATA_STORE_INVALID_JSON", ""},
  };
  for (const auto& c : cases) {
    app.write_file("config.json", c.doc);
    auto res = account::load_account_key(app);
    ASSERT_FALSE(res) << c.doc;
    EXPECT_EQ(res.error().code, c.code) << c.doc;
    EXPECT_EQ(res.error().details->at("path"), app.file("config.json").string());
    EXPECT_THAT(res.error().details->at("reason").get<std::string>(), HasSubstr(c.reason)) << c.doc;
    // No reason to refuse a new key: the document is replaced.
    ASSERT_TRUE(account::save_account_key(app, "next")) << c.doc;
    EXPECT_EQ(account::require_account_key(app), "next") << c.doc;
  }
}

TEST_F(KeyStoreTest, AnotherUsersBlobDoesNotOpenButCanBeReplaced) {
  ASSERT_TRUE(account::save_account_key(app, "mine"));
  use_key_dir("user-b");
  auto res = account::load_account_key(app);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().code, "DATA_STORE_READ_FAILED");
  EXPECT_EQ(res.error().message, "Failed to read persisted application data");

  ASSERT_TRUE(account::save_account_key(app, "theirs"));  // the old member is not opened
  EXPECT_EQ(account::require_account_key(app), "theirs");
  use_key_dir("user-a");
  // The file now holds the blob sealed for user-b, so going back to the first user's key does not
  // help.
  EXPECT_FALSE(account::load_account_key(app));

  // A tampered blob fails the same way.
  use_key_dir("user-b");
  auto doc = json::parse(*app.read_file("config.json"));
  auto blob = *base64::decode(doc["accountKeyProtected"].get<std::string>());
  // Flipping one bit of the last byte keeps the length and the base64 form valid, so the failure
  // has to come from opening the blob, not from decoding it.
  blob.back() ^= 1;
  doc["accountKeyProtected"] = base64::encode(blob);
  app.write_file("config.json", doc.dump());
  EXPECT_EQ(account::load_account_key(app).error().code, "DATA_STORE_READ_FAILED");
}

TEST_F(KeyStoreTest, FailedSavesLeaveTheFileAsItWas) {
  ASSERT_TRUE(account::save_account_key(app, "first"));
  const auto before = *app.read_file("config.json");

  EXPECT_EQ(account::save_account_key(app, " \t").error(), kKeyInvalid);
  EXPECT_EQ(*app.read_file("config.json"), before);

  // No usable protection key: never fall back to the clear form.
  app.write_file("blocker", "a file where the key folder would be");
  // The parent of this path is a regular file, so no folder or key file can be created under it
  // and sealing has to fail.
  platform::testing::set_protection_key_dir(app.file("blocker") / "keys");
  auto unprotected = account::save_account_key(app, "second");
  ASSERT_FALSE(unprotected);
  EXPECT_EQ(unprotected.error().code, "DATA_STORE_SERIALIZE_FAILED");
  EXPECT_EQ(unprotected.error().message, "Failed to serialize application data");
  EXPECT_EQ(unprotected.error().details->at("path"), app.file("config.json").string());
  EXPECT_EQ(*app.read_file("config.json"), before);

}

TEST(Base64, StrictRoundTrip) {
  // The last sample needs its explicit length: it starts with a NUL byte, at which a plain C
  // string would end.
  for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xFF\x10", 3)}) {
    EXPECT_EQ(base64::decode(base64::encode(s)), s);
  }
  EXPECT_EQ(base64::encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64::encode("fo"), "Zm8=");
  // Strict means one accepted spelling per value. "Zm9=" has the right shape, but '9' stands for
  // 61, binary 111101, and its two unused low bits are not zero; '8' in "Zm8=" is 60, 111100, and
  // passes. The others have missing or misplaced padding, a trailing newline, a lone symbol or a
  // character of the URL alphabet.
  for (const char* bad : {"Zm8", "Zm8=\n", "Zm9=", "Z===", "Zm-v", "=Zm8"}) EXPECT_FALSE(base64::decode(bad)) << bad;
}

}  // namespace
}  // namespace wexo
