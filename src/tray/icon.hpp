// The tray picture: which file shows a mode, the VPN state and the taskbar's shade, where that file is
// looked for, and a cache so each file is read and decoded once per process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/error.hpp"

namespace wexo::tray {

struct TrayImage {
  std::filesystem::path path;  // the file it was read from (the indicator shows icons by file)
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// "mode.<mode>.<off|on>..." by mode, VPN state and taskbar shade; unknown modes use the smart row.
std::string tray_icon_file_name(std::string_view mode, bool vpn_on, bool dark_taskbar);

// The folders searched for an icon file, in this order.
struct IconFolders {
  std::optional<std::filesystem::path> resource_dir;  // its "tray" folder; absent when the host cannot tell
  std::optional<std::filesystem::path> source_dir;    // the source tree's "resources/tray" (development builds)
  std::filesystem::path working_dir_relative = "resources/tray";

  // resource_dir/tray, source_dir, working_dir_relative: each joined with the file, absent folders skipped.
  std::vector<std::filesystem::path> candidates(std::string_view file) const;
};

// The folders of this build: the source tree's images unless it is a release build.
IconFolders default_icon_folders(std::optional<std::filesystem::path> resource_dir);

// Decodes a PNG file into RGBA; the error is a display text.
std::expected<TrayImage, std::string> load_png(const std::filesystem::path& path);

class IconCache {
 public:
  std::shared_ptr<const TrayImage> find(const std::string& file) const;
  void insert(const std::string& file, std::shared_ptr<const TrayImage> image);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const TrayImage>, std::less<>> images_;
};

// The image for this state: from the cache, else from the first candidate file that exists.
// TRAY_ICON_NOT_FOUND {file} when no candidate exists; TRAY_ICON_LOAD_FAILED {reason} when the first one
// cannot be decoded (later candidates are not tried, nothing is cached).
Result<std::shared_ptr<const TrayImage>> resolve_tray_icon(IconCache& cache, const IconFolders& folders,
                                                          std::string_view mode, bool vpn_on, bool dark_taskbar);

}  // namespace wexo::tray
