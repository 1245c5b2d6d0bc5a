// The account key's protection against a real Secret Service: gnome-keyring-daemon on a private session bus.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/account/key_store.hpp"
#include "keyring/private_keyring.hpp"
#include "lib/base64.hpp"
#include "platform/data_protection.hpp"
#include "store/atomic_file.hpp"
#include "support/fake_app.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"

namespace wexo {
namespace {

namespace account = commands::account;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr std::string_view kLogTarget = "wexo_lib::platform";

struct StoredItem {
  std::string label;
  std::string user;
  std::string secret;  // empty while locked
  bool locked = false;
};

// What the keyring holds under the program's schema, read through a connection of the test's own.
std::vector<StoredItem> keyring_items() {
  std::vector<StoredItem> out;
  SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                    nullptr, nullptr);
  if (!service) return out;
  GHashTable* none = g_hash_table_new(g_str_hash, g_str_equal);
  GList* items = secret_service_search_sync(
      service, &testing::kProtectionKeySchema, none,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, nullptr);
  for (GList* at = items; at; at = at->next) {
    auto* item = SECRET_ITEM(at->data);
    StoredItem stored;
    gchar* label = secret_item_get_label(item);
    stored.label = label ? label : "";
    g_free(label);
    GHashTable* attributes = secret_item_get_attributes(item);
    if (auto* user = static_cast<const char*>(g_hash_table_lookup(attributes, "user"))) stored.user = user;
    g_hash_table_unref(attributes);
    stored.locked = secret_item_get_locked(item);
    if (SecretValue* value = secret_item_get_secret(item)) {
      gsize size = 0;
      const gchar* bytes = secret_value_get(value, &size);
      stored.secret.assign(bytes, size);
      secret_value_unref(value);
    }
    out.push_back(std::move(stored));
  }
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(none);
  g_object_unref(service);
  return out;
}

bool lock_default_collection() {
  SecretService* service =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, nullptr);
  if (!service) return false;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  gint locked = 0;
  if (collection) {
    GList one{collection, nullptr, nullptr};
    locked = secret_service_lock_sync(service, &one, nullptr, nullptr, nullptr);
    g_object_unref(collection);
  }
  g_object_unref(service);
  return locked == 1;
}

// Sets or clears the immutable flag, which makes even root's unlink fail; false where the file system or the
// privileges do not allow it.
bool set_immutable(const std::filesystem::path& file, bool on) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

class KeyringTest : public ::testing::Test {
 protected:
  // One bus for the whole process: GIO keeps the first session bus it opens.
  static void SetUpTestSuite() {
    if (keyring_ || testing::PrivateKeyring::missing_programs()) return;
    keyring_ = std::make_unique<testing::PrivateKeyring>();
    // Before anything in this process opens the session bus: it is this private one.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring_->address().c_str(), 1);
  }

  void SetUp() override {
    if (auto missing = testing::PrivateKeyring::missing_programs()) GTEST_SKIP() << *missing;
    ASSERT_FALSE(keyring_->address().empty()) << "the private session bus did not start";
    platform::testing::use_keyring_on_bus(keyring_->address());
    keyring_data_ = app.data_dir().parent_path() / "keyrings-data";
  }
  void TearDown() override {
    platform::testing::use_keyring_on_bus(std::nullopt);
    platform::testing::set_keyring_time_limit(60s);
    platform::testing::refuse_keyring_timer(false);
    if (keyring_) keyring_->stop_daemon();
  }

  // No daemon, nothing stored anywhere, and the next use resolves the key afresh.
  void forget_everything() {
    keyring_->stop_daemon();
    std::filesystem::remove_all(keyring_data_);
    std::filesystem::remove(app.file("config.json"));
    std::filesystem::remove(key_file());
    platform::testing::use_keyring_on_bus(keyring_->address());
  }
  // The key file's key is the keyring's one item now, and the file is gone with its folder.
  void expect_moved_in(const std::string& file_key) {
    auto items = keyring_items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].secret, file_key);
    EXPECT_FALSE(std::filesystem::exists(key_file().parent_path()));
  }
  void start_keyring() { ASSERT_TRUE(keyring_->start_daemon(keyring_data_)) << keyring_->log(); }
  std::filesystem::path key_file() const { return app.data_dir().parent_path() / "keys" / "data-protection.key"; }
  std::string reason(const AppError& error) const { return error.details->at("reason").get<std::string>(); }

  static inline std::unique_ptr<testing::PrivateKeyring> keyring_;
  testing::FakeApp app;
  std::filesystem::path keyring_data_;
};

TEST_F(KeyringTest, TheKeyLandsInTheLoginKeyringAndNoKeyFileIsWritten) {
  start_keyring();
  ASSERT_TRUE(account::save_account_key(app, "the-account-key"));
  EXPECT_FALSE(std::filesystem::exists(key_file().parent_path()));
  const auto text = *app.read_file("config.json");
  EXPECT_THAT(text, HasSubstr("\"accountKeyProtected\""));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("the-account-key")));

  auto items = keyring_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Wexo account key protection");
  EXPECT_FALSE(items[0].user.empty());
  EXPECT_EQ(items[0].secret.size(), 32u);

  // The same key serves the next saves, and survives a new keyring session (it is on disk, not in memory).
  ASSERT_TRUE(account::save_account_key(app, "second-key"));
  EXPECT_EQ(keyring_items().size(), 1u);
  start_keyring();
  platform::testing::use_keyring_on_bus(keyring_->address());  // drops the key this process kept
  EXPECT_EQ(account::require_account_key(app), "second-key");
  EXPECT_EQ(keyring_items().at(0).secret, items[0].secret);
  EXPECT_FALSE(std::filesystem::exists(key_file().parent_path()));
}

TEST_F(KeyringTest, WithoutAKeyringTheKeyFileIsUsedLoggedOnceAndMovesInWhenOneAppears) {
  // No prompter is on the private bus: a prompt to make a keyring is dismissed, as when the user declines.
  struct Case {
    const char* name;
    bool service_runs;  // a Secret Service answers, but has no keyring
    const char* why;
  } cases[] = {
      {"no Secret Service on the bus", false, "org.freedesktop.secrets"},
      {"a Secret Service without a keyring that makes none", true, "the desktop keyring has no collection and made none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget_everything();
    if (c.service_runs) {
      ASSERT_TRUE(keyring_->start_daemon(keyring_data_, false)) << keyring_->log();
    }

    testing::LogCapture log(kLogTarget);
    ASSERT_TRUE(account::save_account_key(app, "file-key"));
    EXPECT_EQ(account::require_account_key(app), "file-key");
    ASSERT_TRUE(account::save_account_key(app, "file-key-2"));
    struct stat st{};
    ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(key_file().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(log.count("No desktop keyring is available"), 1) << log.text();
    EXPECT_THAT(log.text(), HasSubstr(c.why));
    EXPECT_THAT(log.text(), HasSubstr(key_file().string()));
    EXPECT_TRUE(keyring_items().empty());
    const auto file_key = testing::read_bytes(key_file());

    // A keyring that appears later (the next login makes it) takes the file's key at the next start.
    start_keyring();
    platform::testing::use_keyring_on_bus(keyring_->address());
    EXPECT_EQ(account::require_account_key(app), "file-key-2");
    expect_moved_in(file_key);
  }
}

TEST_F(KeyringTest, AnOldKeyFileMovesIntoTheKeyringAndItsBlobsStillOpen) {
  // Sealed while no keyring was in use.
  platform::testing::use_keyring_on_bus(std::nullopt);
  ASSERT_TRUE(account::save_account_key(app, "sealed-under-the-file"));
  const auto file_key = testing::read_bytes(key_file());
  ASSERT_EQ(file_key.size(), 32u);
  const auto config = *app.read_file("config.json");

  platform::testing::use_keyring_on_bus(keyring_->address());
  start_keyring();
  EXPECT_EQ(account::require_account_key(app), "sealed-under-the-file");
  expect_moved_in(file_key);
  EXPECT_EQ(*app.read_file("config.json"), config);  // nothing stored changed form

  // From now on the keyring alone holds it.
  EXPECT_EQ(account::require_account_key(app), "sealed-under-the-file");
  ASSERT_TRUE(account::save_account_key(app, "after-the-move"));
  EXPECT_EQ(account::require_account_key(app), "after-the-move");
  EXPECT_FALSE(std::filesystem::exists(key_file()));
}

TEST_F(KeyringTest, KeyFileMadeWhileTheKeyringWasAwayIsKeptAndTried) {
  start_keyring();
  ASSERT_TRUE(account::save_account_key(app, "in-the-keyring"));
  // A session without the keyring makes a key file of its own and seals under it.
  platform::testing::use_keyring_on_bus(std::nullopt);
  ASSERT_TRUE(account::save_account_key(app, "in-the-file"));
  platform::testing::use_keyring_on_bus(keyring_->address());

  testing::LogCapture log(kLogTarget);
  EXPECT_EQ(account::require_account_key(app), "in-the-file");
  EXPECT_TRUE(std::filesystem::exists(key_file()));
  EXPECT_EQ(log.count("hold different data protection keys"), 1) << log.text();
  // New blobs go under the keyring's key.
  ASSERT_TRUE(account::save_account_key(app, "resealed"));
  platform::testing::use_keyring_on_bus(std::nullopt);
  EXPECT_FALSE(account::load_account_key(app));
}

TEST_F(KeyringTest, AMoveCutShortBetweenStoringAndRemovingFinishesAtTheNextLoad) {
  start_keyring();
  ASSERT_TRUE(account::save_account_key(app, "moved"));
  const auto items = keyring_items();
  ASSERT_EQ(items.size(), 1u);
  // The file the key came from is still there, as when the process ended before removing it.
  ASSERT_TRUE(store::write_file_atomic(key_file(), items[0].secret, 0600, 0700));
  platform::testing::use_keyring_on_bus(keyring_->address());

  testing::LogCapture log(kLogTarget);
  EXPECT_EQ(account::require_account_key(app), "moved");
  EXPECT_FALSE(std::filesystem::exists(key_file().parent_path()));
  EXPECT_EQ(log.count("hold different data protection keys"), 0) << log.text();
  EXPECT_EQ(keyring_items().size(), 1u);
  EXPECT_EQ(keyring_items().at(0).secret, items[0].secret);
  EXPECT_EQ(account::require_account_key(app), "moved");
}

TEST_F(KeyringTest, AKeyFileThatCannotBeRemovedIsReportedOnce) {
  start_keyring();
  ASSERT_TRUE(account::save_account_key(app, "kept"));
  ASSERT_TRUE(store::write_file_atomic(key_file(), keyring_items().at(0).secret, 0600, 0700));
  if (!set_immutable(key_file(), true)) GTEST_SKIP() << "the immutable flag cannot be set here";
  struct Release {
    std::filesystem::path file;
    ~Release() { set_immutable(file, false); }
  } release{key_file()};
  platform::testing::use_keyring_on_bus(keyring_->address());

  testing::LogCapture log(kLogTarget);
  for (int use = 0; use < 3; ++use) EXPECT_EQ(account::require_account_key(app), "kept");
  EXPECT_EQ(log.count("Failed to remove"), 1) << log.text();
  EXPECT_TRUE(std::filesystem::exists(key_file()));
}

TEST_F(KeyringTest, AKeyringThatMayHideTheKeyIsAnErrorNeverANewKey) {
  // No prompter is on the private bus: every unlock prompt is dismissed, as when the user declines.
  constexpr const char* kLocked = "the desktop keyring is locked and was not unlocked";
  enum class Stored { nothing, in_login, in_other };
  struct Case {
    const char* name;
    Stored stored;
    const char* save_reason;
    const char* load_reason;
  } cases[] = {
      {"the key is in the locked login collection", Stored::in_login, kLocked, kLocked},
      {"nothing stored yet", Stored::nothing, kLocked, nullptr},
      // No default collection and none made, but one that may hold the key: this keyring does not show the
      // locked item, so only the collection's presence keeps a new key from being made.
      {"the key is in a locked collection that is not the default", Stored::in_other,
       "the desktop keyring has no default collection and none was made", "no data protection key exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget_everything();
    start_keyring();
    if (c.stored != Stored::nothing) {
      ASSERT_TRUE(account::save_account_key(app, "kept"));
    }
    if (c.stored == Stored::in_other) {
      keyring_->stop_daemon();
      const auto keyrings = keyring_data_ / "keyrings";
      std::filesystem::rename(keyrings / "login.keyring", keyrings / "other.keyring");
      std::filesystem::remove(keyrings / "default");
      ASSERT_TRUE(keyring_->start_daemon(keyring_data_, false)) << keyring_->log();
    } else {
      ASSERT_TRUE(lock_default_collection());
    }
    platform::testing::use_keyring_on_bus(keyring_->address());
    const auto config_before = app.read_file("config.json");
    const auto items_before = keyring_items().size();

    auto saved = account::save_account_key(app, "new");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, "DATA_STORE_SERIALIZE_FAILED");
    EXPECT_THAT(reason(saved.error()), ::testing::StartsWith(c.save_reason));
    EXPECT_EQ(app.read_file("config.json"), config_before);
    if (c.load_reason) {
      auto loaded = account::load_account_key(app);
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().code, "DATA_STORE_READ_FAILED");
      EXPECT_THAT(reason(loaded.error()), ::testing::StartsWith(c.load_reason));
    }
    EXPECT_FALSE(std::filesystem::exists(key_file()));
    EXPECT_EQ(keyring_items().size(), items_before);
  }
}

TEST_F(KeyringTest, AFailedMoveLeavesTheFileKeyOpeningWhatItSealed) {
  // Sealed while no keyring was in use; then the login keyring is there but locked, and the unlock prompt that
  // the move needs is declined (no prompter on the private bus).
  platform::testing::use_keyring_on_bus(std::nullopt);
  ASSERT_TRUE(account::save_account_key(app, "sealed-under-the-file"));
  const auto file_key = testing::read_bytes(key_file());
  const auto config = app.read_file("config.json");
  start_keyring();
  ASSERT_TRUE(lock_default_collection());
  platform::testing::use_keyring_on_bus(keyring_->address());

  testing::LogCapture log(kLogTarget);
  for (int use = 0; use < 2; ++use) EXPECT_EQ(account::require_account_key(app), "sealed-under-the-file");
  EXPECT_EQ(log.count("Failed to move the data protection key"), 1) << log.text();
  EXPECT_THAT(log.text(), HasSubstr("the desktop keyring is locked and was not unlocked"));
  // Sealing anew waits for the keyring, which may hold a key of its own behind the lock.
  auto saved = account::save_account_key(app, "new");
  ASSERT_FALSE(saved);
  EXPECT_THAT(reason(saved.error()), ::testing::StartsWith("the desktop keyring is locked and was not unlocked"));
  EXPECT_EQ(app.read_file("config.json"), config);
  EXPECT_EQ(testing::read_bytes(key_file()), file_key);
  EXPECT_TRUE(keyring_items().empty());

  // Once the keyring is unlocked (the next login) the next use moves the file in: the failure was not kept.
  start_keyring();
  EXPECT_EQ(account::require_account_key(app), "sealed-under-the-file");
  expect_moved_in(file_key);
  ASSERT_TRUE(account::save_account_key(app, "new"));
}

TEST_F(KeyringTest, ATimerThatCannotStartIsAnError) {
  start_keyring();
  platform::testing::refuse_keyring_timer(true);
  auto saved = account::save_account_key(app, "key");
  platform::testing::refuse_keyring_timer(false);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, "DATA_STORE_SERIALIZE_FAILED");
  EXPECT_THAT(reason(saved.error()), ::testing::StartsWith("the desktop keyring's time limit could not be set"));
  EXPECT_FALSE(app.read_file("config.json"));
  EXPECT_FALSE(std::filesystem::exists(key_file()));
  EXPECT_TRUE(keyring_items().empty());

  ASSERT_TRUE(account::save_account_key(app, "key"));
  platform::testing::use_keyring_on_bus(keyring_->address());  // the next start
  platform::testing::refuse_keyring_timer(true);
  auto loaded = account::load_account_key(app);
  platform::testing::refuse_keyring_timer(false);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().code, "DATA_STORE_READ_FAILED");
  EXPECT_EQ(account::require_account_key(app), "key");
}

TEST_F(KeyringTest, AHungKeyringFailsWithinTheTimeLimit) {
  start_keyring();
  ASSERT_TRUE(account::save_account_key(app, "before-the-hang"));
  platform::testing::set_keyring_time_limit(300ms);
  keyring_->pause_daemon();
  // The key this process already resolved serves without asking the keyring again.
  EXPECT_EQ(account::require_account_key(app), "before-the-hang");
  platform::testing::use_keyring_on_bus(keyring_->address());
  const auto start = std::chrono::steady_clock::now();
  auto loaded = account::load_account_key(app);
  const auto took = std::chrono::steady_clock::now() - start;
  keyring_->resume_daemon();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().code, "DATA_STORE_READ_FAILED");
  EXPECT_EQ(reason(loaded.error()), "the desktop keyring did not answer within 300 ms");
  EXPECT_LT(took, 5s);
  EXPECT_FALSE(std::filesystem::exists(key_file()));
  platform::testing::set_keyring_time_limit(60s);
  EXPECT_EQ(account::require_account_key(app), "before-the-hang");
}

TEST_F(KeyringTest, AnotherSessionBusIsNeverUsed) {
  start_keyring();
  {
    testing::ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    auto saved = account::save_account_key(app, "key");
    ASSERT_FALSE(saved);
    EXPECT_EQ(reason(saved.error()), "the session bus is not the test's own");
  }
  EXPECT_TRUE(keyring_items().empty());
  EXPECT_FALSE(std::filesystem::exists(key_file()));
}

}  // namespace
}  // namespace wexo
