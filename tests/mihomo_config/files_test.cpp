/*
 * Tests how mihomo's configuration files are written, applied and removed, on a real folder below
 * the system's temporary directory. A test writes through write_config_file, then lets
 * apply_pending_config move the pending file over config.yaml or remove_pending_config delete it,
 * and reads the disk back. Failures are provoked by putting a folder where a file belongs, or a
 * file where a folder belongs, so they do not depend on permissions.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mihomo_config/files.hpp"
#include "support/files.hpp"

namespace wexo::mihomo_config {
namespace {

namespace fs = std::filesystem;

class ConfigFiles : public ::testing::Test {
 protected:
  // The process id keeps runs side by side apart, and remove_all clears what an aborted run with
  // the same id left. dir is only named here, so the first write has to create both of its levels.
  void SetUp() override {
    root = fs::temp_directory_path() / ("wexo-mc-files-" + std::to_string(::getpid()));
    fs::remove_all(root);
    dir = root / "app" / "mihomo";
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root, dir;
};

TEST_F(ConfigFiles, WritesPrivateFilesInANewFolder) {
  auto path = write_config_file(dir, kConfigFileName, "a: 1\n");
  ASSERT_TRUE(path) << path.error().fmt_debug();
  EXPECT_EQ(*path, dir / "config.yaml");
  EXPECT_EQ(testing::read_bytes(*path), "a: 1\n");
  struct stat st{};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  // The mask drops the file type bits of st_mode, leaving the permissions alone to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700);

  ASSERT_TRUE(write_config_file(dir, kConfigFileName, "b: 2\n"));
  EXPECT_EQ(testing::read_bytes(dir / "config.yaml"), "b: 2\n");
  // A leftover temporary file from either write would show up here as a second name.
  for (const auto& entry : fs::directory_iterator(dir)) EXPECT_EQ(entry.path().filename(), "config.yaml");
}

TEST_F(ConfigFiles, PendingFileIsMovedOverTheConfiguration) {
  ASSERT_TRUE(write_config_file(dir, kConfigFileName, "old"));
  // Comparing with false tells "nothing was pending" from an error, which EXPECT_FALSE on the
  // result itself could not.
  EXPECT_EQ(apply_pending_config(dir), false);
  EXPECT_EQ(testing::read_bytes(dir / "config.yaml"), "old");

  ASSERT_TRUE(write_config_file(dir, kPendingFileName, "new"));
  EXPECT_EQ(apply_pending_config(dir), true);
  EXPECT_EQ(testing::read_bytes(dir / "config.yaml"), "new");
  EXPECT_FALSE(fs::exists(dir / "config.pending.yaml"));

  ASSERT_TRUE(remove_pending_config(dir));  // absent is fine
  ASSERT_TRUE(write_config_file(dir, kPendingFileName, "p"));
  ASSERT_TRUE(remove_pending_config(dir));
  EXPECT_FALSE(fs::exists(dir / "config.pending.yaml"));
}

TEST_F(ConfigFiles, AFailedApplyKeepsTheRunningConfiguration) {
  ASSERT_TRUE(write_config_file(dir, kConfigFileName, "old"));
  fs::create_directories(dir / "config.pending.yaml" / "inside");  // a folder cannot replace a file
  auto applied = apply_pending_config(dir);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().code, "MIHOMO_CONFIG_WRITE_FAILED");
  EXPECT_EQ(applied.error().message, "Failed to apply pending mihomo config file");
  // The path reported is the destination of the move, not the pending file.
  EXPECT_EQ((*applied.error().details)["path"], (dir / "config.yaml").string());
  EXPECT_EQ(testing::read_bytes(dir / "config.yaml"), "old");
}

TEST_F(ConfigFiles, WriteFailures) {
  fs::create_directories(root);
  std::ofstream(root / "file") << "x";
  auto made = write_config_file(root / "file" / "mihomo", kConfigFileName, "a");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().code, "MIHOMO_CONFIG_WRITE_FAILED");
  EXPECT_EQ(made.error().message, "Failed to create mihomo working directory");
  EXPECT_EQ((*made.error().details)["workDir"], (root / "file" / "mihomo").string());

  // A folder with something in it holds the name config.yaml, so the new file cannot take its
  // place.
  fs::create_directories(dir / "config.yaml" / "inside");
  auto written = write_config_file(dir, kConfigFileName, "a");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Failed to write mihomo config file");
  EXPECT_EQ((*written.error().details)["path"], (dir / "config.yaml").string());
  EXPECT_TRUE((*written.error().details)["reason"].is_string());
  // The failed write must clean up after itself: only the blocking folder may remain.
  for (const auto& entry : fs::directory_iterator(dir)) EXPECT_EQ(entry.path().filename(), "config.yaml");

  // The entry inside matters, since removing an empty folder could succeed.
  fs::create_directories(dir / "config.pending.yaml" / "inside");
  auto removed = remove_pending_config(dir);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message, "Failed to remove pending mihomo config file");
}

}  // namespace
}  // namespace wexo::mihomo_config
