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

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(DataStore, AbsentFileOrFolderIsNoRecordAndCreatesNothing) {
  FakeApp app;
  auto read = store::read_json<UserSettings>(app, store::kSettingsFile);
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
  broken.fail_app_data = "unknown path";
  read = store::read_json<UserSettings>(broken, store::kSettingsFile);
  EXPECT_EQ(read.error(), AppError::make("APP_DATA_DIR_UNAVAILABLE", "Failed to resolve the application data directory",
                                         json{{"reason", "unknown path"}}));
}

TEST(DataStore, FirstWriteCreatesPrivateFolderAndFile) {
  FakeApp app;
  ASSERT_TRUE(store::write_json_atomic(app, store::kSettingsFile, UserSettings{}));
  EXPECT_EQ(mode_of(app.data_dir()), 0700u);
  EXPECT_EQ(mode_of(app.file("settings.json")), 0600u);
  EXPECT_EQ(*app.read_file("settings.json"), UserSettings{}.write_json_pretty());
}

TEST(DataStore, ReplacingLeavesOneFileAndNoSiblings) {
  FakeApp app;
  UserSettings s;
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
  app.write_file("settings.json", "{ \"theme\" : \"dark\" }");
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
  EXPECT_EQ(written.error().details->at("path"), app.data_dir().string());
}

}  // namespace
}  // namespace wexo
