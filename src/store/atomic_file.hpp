// Replacing a file without ever writing it in place: write a new sibling, fsync it, rename(2) it over the
// target, fsync the folder. Readers see the old or the new file, never none, and a crash loses neither.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace wexo::store {

struct WriteFailure {
  enum class Step { no_parent, create_dir, write } step;
  std::filesystem::path path;  // the folder for create_dir, else the target
  std::string reason;
};

// Creates the folder and missing ancestors; new folders get dir_mode.
std::expected<void, std::string> create_dirs(const std::filesystem::path& dir, mode_t dir_mode);

// Writes content as the whole of target. A failure leaves the previous file byte for byte and removes the
// temporary sibling ".<name>.<n>.tmp".
std::expected<void, WriteFailure> replace_file(const std::filesystem::path& target, std::string_view content,
                                               mode_t file_mode = 0600, mode_t dir_mode = 0700);

// The same with the failure as one text.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view content,
                                                   mode_t file_mode = 0600, mode_t dir_mode = 0700);

// The temporary sibling of the file `name` that replace_file writes first: ".<name>.<n>.tmp", n in decimal.
std::string temp_sibling_name(std::string_view name, std::uint64_t n);
// Whether `entry` is a name that temp_sibling_name gives for `name` (n without leading zeros, 64 bits).
bool is_temp_sibling(std::string_view entry, std::string_view name);

struct TempSweep {
  std::vector<std::filesystem::path> removed;
  std::vector<std::string> failures;  // one text per folder that could not be read or file not removed
};
// Removes from `dir` the regular files whose names `ours` accepts; links, folders and everything else stay.
// Safe only while nobody else writes these files. A missing folder is no failure.
TempSweep remove_files_named(const std::filesystem::path& dir, const std::function<bool(std::string_view)>& ours);
// The temporary siblings of the named files, which a write cut short by a crash leaves behind; the files
// themselves stay.
TempSweep remove_temp_siblings(const std::filesystem::path& dir, std::span<const std::string_view> names);

// Makes the folder's entries (a rename, a new link) durable; best effort, a folder that cannot be opened is
// skipped.
void fsync_dir(const std::filesystem::path& dir);

// Reads a whole file; nullopt when it (or its folder) does not exist.
std::expected<std::optional<std::string>, std::string> read_file(const std::filesystem::path& path);

std::string errno_text(int err);

#ifdef WEXO_TEST_SEAMS
namespace testing {
// When set, the next final rename (onto a file of this name, when one is given) fails with this errno.
void fail_rename_with(int err, std::string_view target_name = {});
}
#endif

}  // namespace wexo::store
