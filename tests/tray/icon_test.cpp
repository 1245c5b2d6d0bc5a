/*
 * Checks how a mode, a connection state and a taskbar shade become a picture file name, and how
 * that name becomes a decoded image. The name tests need no disk; the folder tests write small
 * files into a scratch tree with three search folders and resolve them through one cache per test.
 * Another test decodes the real pictures from the folder compiled in as WEXO_TEST_TRAY_PICTURES.
 */
#include <gtest/gtest.h>

#include "png_files.hpp"
#include "tray/icon.hpp"

namespace wexo::tray {
namespace {

using testing::ScratchDir;
using testing::write_png;
using testing::write_text;

// The plain name is kept for off on a light taskbar; otherwise "win" is added, then "dark" for a
// dark taskbar and "dot" when on. A mode that is not one of the three full keys falls back to
// smart, so "split" gives mode.smart.on.win.dark.dot.png.
TEST(TrayIconFile, ByModeStateAndTaskbar) {
  struct Case {
    std::string_view mode;
    bool on, dark;
    std::string_view file;
  } cases[] = {
      {"mode.smart", false, false, "mode.smart.off.png"},
      {"mode.smart", false, true, "mode.smart.off.win.dark.png"},
      {"mode.smart", true, false, "mode.smart.on.win.dot.png"},
      {"mode.smart", true, true, "mode.smart.on.win.dark.dot.png"},
      {"mode.global", false, false, "mode.global.off.png"},
      {"mode.global", false, true, "mode.global.off.win.dark.png"},
      {"mode.global", true, false, "mode.global.on.win.dot.png"},
      {"mode.global", true, true, "mode.global.on.win.dark.dot.png"},
      {"mode.split", false, false, "mode.split.off.png"},
      {"mode.split", false, true, "mode.split.off.win.dark.png"},
      {"mode.split", true, false, "mode.split.on.win.dot.png"},
      {"mode.split", true, true, "mode.split.on.win.dark.dot.png"},
      {"split", true, true, "mode.smart.on.win.dark.dot.png"},
      {"", false, false, "mode.smart.off.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_icon_file_name(c.mode, c.on, c.dark), c.file);
}

// Every picture the program can ask for is in the source tree and decodes.
TEST(TrayIconFile, TheShippedSetIsComplete) {
  const auto folder = std::filesystem::path(WEXO_TEST_TRAY_PICTURES);
  for (std::string_view mode : {"mode.smart", "mode.global", "mode.split"}) {
    for (bool on : {false, true}) {
      for (bool dark : {false, true}) {
        const auto file = tray_icon_file_name(mode, on, dark);
        auto image = load_png(folder / file);
        // Stops here on a failed load, because the size checks below dereference the image.
        ASSERT_TRUE(image) << image.error();
        EXPECT_GE(image->width, 22u) << file;
        EXPECT_EQ(image->width, image->height) << file;
      }
    }
  }
}

// The folders are built from scratch.path, so scratch has to stay declared before them.
struct IconFolderFixture : ::testing::Test {
  ScratchDir scratch;
  IconCache cache;
  IconFolders folders{.resource_dir = scratch.path / "res",
                      .source_dir = scratch.path / "src",
                      .working_dir_relative = scratch.path / "cwd"};
  // Must equal the name for split, off and light, which is what resolve() asks for.
  const std::string file = "mode.split.off.png";

  Result<std::shared_ptr<const TrayImage>> resolve() { return resolve_tray_icon(cache, folders, "mode.split", false, false); }
};

using TrayIconResolve = IconFolderFixture;

TEST_F(TrayIconResolve, TakesTheFirstFolderThatHasTheFile) {
  // The sizes tell the copies apart: a width of 5 can only come from src, 3 only from cwd.
  write_png(scratch.path / "cwd" / file, 3, 3);
  write_png(scratch.path / "src" / file, 5, 5);
  auto image = resolve();
  ASSERT_TRUE(image) << image.error().fmt_debug();
  EXPECT_EQ((*image)->width, 5u) << "the source tree comes before the working folder";

  // The resource folder keeps its pictures in a tray subfolder, unlike the other two. The on
  // picture has another name, so the cached off picture cannot answer for it.
  write_png(scratch.path / "res" / "tray" / "mode.split.on.win.dot.png", 7, 7);
  auto on = resolve_tray_icon(cache, folders, "mode.split", true, false);
  ASSERT_TRUE(on);
  EXPECT_EQ((*on)->width, 7u);
  EXPECT_EQ((*on)->rgba.size(), 7u * 7u * 4u);
}

TEST_F(TrayIconResolve, ReadsAFileOnceThenServesItFromTheCache) {
  write_png(scratch.path / "cwd" / file);
  ASSERT_TRUE(resolve());
  // With the only copy gone, a second success can come from nowhere but the cache.
  std::filesystem::remove(scratch.path / "cwd" / file);
  auto again = resolve();
  ASSERT_TRUE(again) << "the disk is not touched a second time";
  EXPECT_EQ((*again)->width, 4u);
  EXPECT_EQ(cache.size(), 1u);
}

TEST_F(TrayIconResolve, MissingEverywhereNamesTheFile) {
  // An unset resource folder is skipped rather than treated as an error.
  folders.resource_dir.reset();
  auto image = resolve();
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(), AppError::make("TRAY_ICON_NOT_FOUND", "Failed to resolve tray icon", json{{"file", file}}));
}

TEST_F(TrayIconResolve, AnUnreadableFirstMatchFailsWithoutTryingTheRest) {
  // This good copy is never reached: a broken file in an earlier folder ends the search.
  write_png(scratch.path / "cwd" / file);
  for (bool as_folder : {false, true}) {
    // Clears the text file of the first pass, which would block creating a folder at the same
    // path.
    std::filesystem::remove_all(scratch.path / "src");
    if (as_folder) {
      std::filesystem::create_directories(scratch.path / "src" / file);
    } else {
      write_text(scratch.path / "src" / file, "not a png");
    }
    auto image = resolve();
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().code, "TRAY_ICON_LOAD_FAILED");
    EXPECT_EQ(image.error().message, "Failed to load tray icon");
    EXPECT_TRUE(image.error().details->contains("reason"));
    // A failed load leaves no entry behind.
    EXPECT_EQ(cache.size(), 0u);
  }
}

}  // namespace
}  // namespace wexo::tray
