/*
 * Covers reading and atomically replacing JSON records in the application's data folder, and
 * sweeping up temporary files left next to them. A write goes to a temporary sibling that is then
 * renamed over the record, so a failed rename leaves the old content in place. The sweep
 * recognises such siblings by their exact name and must spare everything else. The tests inspect
 * real files in the folder of a fresh fake application.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "state/user_settings.hpp"
#include "store/atomic_file.hpp"
#include "store/data_store.hpp"
#include "support/fake_app.hpp"

namespace wexo {
namespace {
namespace fs = std::filesystem;
using state::UserSettings;
using testing::FakeApp;

// The mask drops the file type bits that st_mode also holds. If stat fails, the zeroed struct
// gives 0, which matches neither expected mode.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(DataStore, AbsentFileOrFolderIsNoRecordAndCreatesNothing) {
  FakeApp app;
  auto read = store::read_json<UserSettings>(app, store::kSettingsFile);
  // The outer result tells whether reading worked, the inner optional whether a record exists. A
  // missing file is a success with an empty optional, and reading must not create the folder as a
  // side effect.
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  EXPECT_FALSE(fs::exists(app.data_dir()));
}

TEST(DataStore, ReadErrors) {
  FakeApp app;
  fs::create_directories(app.file("settings.json"));  // a folder where the file should be
  auto read = store::read_json<UserSettings>(app, store::kSettingsFile);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, "DATA_STORE_READ_FAILED");
  EXPECT_EQ(read.error().message, "Failed to read persisted application data");
  EXPECT_EQ(read.error().details->at("path"), app.file("settings.json").string());

  FakeApp broken;
  // The folder can't be resolved here, so there is no path to report and the details carry the
  // reason instead.
  broken.fail_app_data = "unknown path";
  read = store::read_json<UserSettings>(broken, store::kSettingsFile);
  EXPECT_EQ(read.error(), AppError::make("APP_DATA_DIR_UNAVAILABLE", "Failed to resolve the application data directory",
                                         json{{"reason", "unknown path"}}));
}

TEST(DataStore, FirstWriteCreatesPrivateFolderAndFile) {
  FakeApp app;
  ASSERT_TRUE(store::write_json_atomic(app, store::kSettingsFile, UserSettings{}));
  // Both modes admit the owner alone. The folder needs the execute bit to be entered, hence 0700
  // against 0600 for the file.
  EXPECT_EQ(mode_of(app.data_dir()), 0700u);
  EXPECT_EQ(mode_of(app.file("settings.json")), 0600u);
  EXPECT_EQ(*app.read_file("settings.json"), UserSettings{}.write_json_pretty());
}

TEST(DataStore, ReplacingLeavesOneFileAndNoSiblings) {
  FakeApp app;
  UserSettings s;
  // Three writes to one name must end as one directory entry holding the last value, "2". A
  // temporary file left by an earlier round would raise the count.
  for (int i = 0; i < 3; ++i) {
    s.selectedNodeId = std::to_string(i);
    ASSERT_TRUE(store::write_json_atomic(app, store::kSettingsFile, s));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(app.data_dir()), {}), 1);
  auto read = store::read_json<UserSettings>(app, store::kSettingsFile);
  EXPECT_EQ((*read)->selectedNodeId, "2");
}

TEST(DataStore, FailedFinalRenameKeepsTheOldFileByteForByte) {
  FakeApp app;
  // The unusual spacing makes even a rewrite of the same values visible as a difference.
  app.write_file("settings.json", "{ \"theme\" : \"dark\" }");
  // Makes the final rename fail with EACCES, when the temporary file is already there. The count
  // of one entry at the end shows that this file is removed on failure.
  store::testing::fail_rename_with(EACCES);
  auto written = store::write_json_atomic(app, store::kSettingsFile, UserSettings{});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, "DATA_STORE_WRITE_FAILED");
  EXPECT_EQ(written.error().message, "Failed to persist application data");
  EXPECT_EQ(written.error().details->at("path"), app.file("settings.json").string());
  EXPECT_EQ(*app.read_file("settings.json"), "{ \"theme\" : \"dark\" }");
  EXPECT_EQ(std::distance(fs::directory_iterator(app.data_dir()), {}), 1);
}

TEST(DataStore, FolderThatCannotBeCreatedIsNamedInTheError) {
  FakeApp app;
  { std::ofstream(app.data_dir()) << "x"; }  // a file where the folder should be
  auto written = store::write_json_atomic(app, store::kSettingsFile, UserSettings{});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Failed to create the application data directory");
  // The path is the folder and not the record, because creating the folder comes before writing
  // the file.
  EXPECT_EQ(written.error().details->at("path"), app.data_dir().string());
}

TEST(TempSiblings, OnlyExactLeftoversOfTheNamedFilesGo) {
  struct Case {
    std::string name;
    bool removed;
  };
  // The number must be spelled as an unsigned 64-bit value is printed: 0 and 18446744073709551615
  // count, and one more overflows. The temp_sibling_name() case ties the sweep to the names that
  // helper builds, so a change to one side alone fails here.
  const Case cases[] = {
      {".settings.json.123.tmp", true},
      {".config.json.0.tmp", true},
      {".account-cache.json.18446744073709551615.tmp", true},
      {store::temp_sibling_name("settings.json", 9876543210), true},
      {"settings.json", false},                                 // the records themselves
      {"config.json", false},
      {"account-cache.json", false},
      {".settings.json.18446744073709551616.tmp", false},       // more than 64 bits
      {".settings.json.007.tmp", false},                        // leading zeros: not written so
      {".settings.json..tmp", false},
      {".settings.json.tmp", false},
      {".settings.json.12a.tmp", false},
      {".settings.json.-1.tmp", false},
      {".settings.json.1.tmp.bak", false},
      {".settings.json.1.TMP", false},
      {"settings.json.1.tmp", false},
      {".Settings.json.1.tmp", false},
      {".other.json.1.tmp", false},                             // not one of the named files
      {".settings.json.pending.1.tmp", false},
      {"notes.txt", false},
  };
  FakeApp app;
  const auto dir = app.data_dir();
  fs::create_directories(dir);
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // sweep.
  for (const auto& c : cases) std::ofstream(dir / c.name) << "x";
  fs::create_directory(dir / ".config.json.5.tmp");  // a folder of that name is not ours
  std::ofstream(dir / "elsewhere") << "keep";
  fs::create_symlink(dir / "elsewhere", dir / ".config.json.6.tmp");  // nor is a link

  const std::string_view names[] = {store::kSettingsFile, store::kConfigFile, store::kAccountCacheFile};
  const auto swept = store::remove_temp_siblings(dir, names);
  EXPECT_TRUE(swept.failures.empty());
  std::size_t expected_removed = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(!fs::exists(dir / c.name), c.removed) << c.name;
    // A bool adds 1 or 0, so the sum is the number of cases marked true, 4 here. Comparing it with
    // removed.size() shows that the sweep reports neither the folder nor the link as removed.
    expected_removed += c.removed;
  }
  EXPECT_EQ(swept.removed.size(), expected_removed);
  EXPECT_TRUE(fs::is_directory(dir / ".config.json.5.tmp"));
  // is_symlink looks at the link itself, and the unchanged text of its target shows that the sweep
  // did not act through it.
  EXPECT_TRUE(fs::is_symlink(dir / ".config.json.6.tmp"));
  EXPECT_EQ(*app.read_file("elsewhere"), "keep");

  EXPECT_TRUE(store::remove_temp_siblings(dir / "missing", names).failures.empty()) << "no folder, nothing to do";
}

}  // namespace
}  // namespace wexo
