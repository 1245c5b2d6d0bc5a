// Replacing a file without ever writing it in place: write a new sibling, fsync it, rename(2) it over the
// target, fsync the folder. Readers see the old or the new file, never none, and a crash loses neither.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// Makes the folder's entries (a rename, a new link) durable; best effort, a folder that cannot be opened is
// skipped.
void fsync_dir(const std::filesystem::path& dir);

// Reads a whole file; nullopt when it (or its folder) does not exist.
std::expected<std::optional<std::string>, std::string> read_file(const std::filesystem::path& path);

std::string errno_text(int err);

#ifdef WEXO_TEST_SEAMS
namespace testing {
// When set, the final rename fails with this errno.
void fail_rename_with(int err);
}
#endif

}  // namespace wexo::store
