/*
 * Finds and decodes the picture for a tray state. resolve_tray_icon turns the state into a file
 * name, asks the cache under that name, and on a miss takes the first candidate path that exists
 * and has load_png decode it. Just a decoded image enters the cache, so a failed lookup or decode
 * is tried afresh on the next call. The cache's mutex guards the map alone and is not held during
 * file work.
 */
#include "tray/icon.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "tray/errors.hpp"
#include "tray/snapshot.hpp"

namespace wexo::tray {

std::string tray_icon_file_name(std::string_view mode, bool vpn_on, bool dark_taskbar) {
  std::string name = normalize_mode(mode);
  if (vpn_on) {
    name += dark_taskbar ? ".on.win.dark.dot.png" : ".on.win.dot.png";
  } else {
    // The light "off" name has no ".win" part, unlike the other three: "mode.split" gives
    // "mode.split.off.png" here, but "mode.split.off.win.dark.png" on a dark taskbar.
    name += dark_taskbar ? ".off.win.dark.png" : ".off.png";
  }
  return name;
}

std::vector<std::filesystem::path> IconFolders::candidates(std::string_view file) const {
  std::vector<std::filesystem::path> paths;
  if (resource_dir) paths.push_back(*resource_dir / "tray" / file);
  if (source_dir) paths.push_back(*source_dir / file);
  paths.push_back(working_dir_relative / file);
  return paths;
}

IconFolders default_icon_folders(std::optional<std::filesystem::path> resource_dir) {
  IconFolders folders{.resource_dir = std::move(resource_dir)};
#ifdef WEXO_SOURCE_TRAY_DIR
  folders.source_dir = std::filesystem::path(WEXO_SOURCE_TRAY_DIR);
#endif
  return folders;
}

std::expected<TrayImage, std::string> load_png(const std::filesystem::path& path) {
  // stdio rather than streams: a folder opens fine and then fails to read, which streams report by throwing.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::unexpected(path.string() + ": " + std::strerror(errno));
  std::string bytes;
  char chunk[16384];
  while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get())) bytes.append(chunk, n);
  // A read of 0 bytes ends the loop both at the end of the file and on an error; this check tells
  // them apart.
  if (std::ferror(file.get())) return std::unexpected(path.string() + ": " + std::strerror(errno));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    // The message lives inside the image struct, so it is copied out before the free.
    std::string why = image.message;
    png_image_free(&image);
    return std::unexpected(path.string() + ": " + why);
  }
  // Must be set before PNG_IMAGE_SIZE, which computes the buffer from it: RGBA takes 4 bytes a
  // pixel, so 32 x 32 needs 4096.
  image.format = PNG_FORMAT_RGBA;
  TrayImage out{.path = path, .width = image.width, .height = image.height};
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return std::unexpected(path.string() + ": " + why);
  }
  return out;
}

// Returns shared ownership, so an image in use outlives its replacement by a later insert; null
// means not cached.
std::shared_ptr<const TrayImage> IconCache::find(const std::string& file) const {
  std::lock_guard lock(mutex_);
  auto it = images_.find(file);
  return it == images_.end() ? nullptr : it->second;
}

void IconCache::insert(const std::string& file, std::shared_ptr<const TrayImage> image) {
  std::lock_guard lock(mutex_);
  images_.insert_or_assign(file, std::move(image));
}

std::size_t IconCache::size() const {
  std::lock_guard lock(mutex_);
  return images_.size();
}

Result<std::shared_ptr<const TrayImage>> resolve_tray_icon(IconCache& cache, const IconFolders& folders,
                                                          std::string_view mode, bool vpn_on, bool dark_taskbar) {
  const std::string file = tray_icon_file_name(mode, vpn_on, dark_taskbar);
  if (auto cached = cache.find(file)) return cached;

  std::optional<std::filesystem::path> found;
  for (const auto& candidate : folders.candidates(file)) {
    std::error_code ec;
    // A path whose status cannot be read is passed over like a missing one. A folder of that name
    // does count as found, and then fails in load_png.
    if (std::filesystem::status(candidate, ec).type() != std::filesystem::file_type::not_found && !ec) {
      found = candidate;
      break;
    }
  }
  if (!found) {
    return fail(std::string(errors::kIconNotFound), std::string(errors::kIconNotFoundMsg), json{{"file", file}});
  }
  auto loaded = load_png(*found);
  if (!loaded) {
    return fail(std::string(errors::kIconLoadFailed), std::string(errors::kIconLoadFailedMsg),
                json{{"reason", loaded.error()}});
  }
  auto image = std::make_shared<const TrayImage>(std::move(*loaded));
  cache.insert(file, image);
  return image;
}

}  // namespace wexo::tray
