/*
 * Replaces whole files through a temporary sibling, reads files back and clears siblings left
 * behind. replace_file creates the folder, writes and syncs the sibling, renames it over the
 * target and syncs the folder; the order matters, because the content must be on disk before the
 * target's name leads to it. is_temp_sibling accepts just the names that temp_sibling_name builds,
 * so a change to one needs the same change in the other.
 */
#include "store/atomic_file.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <optional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wexo::store {
namespace fs = std::filesystem;

#ifdef WEXO_TEST_SEAMS
namespace {
// Guards the errno and the target name as a pair, so a rename never matches one call's errno with
// another call's name.
std::mutex g_rename_mutex;
int g_rename_errno = 0;
std::string g_rename_target;
}  // namespace
void testing::fail_rename_with(int err, std::string_view target_name) {
  std::lock_guard lock(g_rename_mutex);
  g_rename_errno = err;
  g_rename_target = target_name;
}
#endif

namespace {

int do_rename(const fs::path& from, const fs::path& to) {
#ifdef WEXO_TEST_SEAMS
  int err = 0;
  {
    std::lock_guard lock(g_rename_mutex);
    // The exchange clears the errno, so the failure strikes once. A rename onto some other name
    // leaves it pending.
    if (g_rename_target.empty() || to.filename() == g_rename_target) err = std::exchange(g_rename_errno, 0);
  }
  if (err != 0) {
    // Imitates a failed rename(2), errno included, so the caller runs its ordinary failure path.
    errno = err;
    return -1;
  }
#endif
  return ::rename(from.c_str(), to.c_str());
}

// One generator per thread, so no lock is needed. Uniqueness is not promised; O_EXCL in
// replace_file catches a name already taken.
std::uint64_t random_u64() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return gen();
}

// Owns the descriptor and closes it at the end of the scope. Don't copy one, or the same
// descriptor is closed twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// write may take less than it was given: if 4 of 10 bytes go out, the loop offers the other 6. An
// interrupted call is repeated. After false, errno still holds the cause.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string temp_sibling_name(std::string_view name, std::uint64_t n) {
  return "." + std::string(name) + "." + std::to_string(n) + ".tmp";
}

bool is_temp_sibling(std::string_view entry, std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  // The length test comes first and keeps the later indexes in range. For the name "a.json" the
  // shortest entry has 6 + 2 + 4 = 12 characters, one less than ".a.json.7.tmp", whose number is
  // the 13 - 6 - 2 - 4 = 1 character at index 8.
  if (name.empty() || entry.size() < name.size() + 2 + kSuffix.size() || entry[0] != '.' ||
      entry.substr(1, name.size()) != name || entry[1 + name.size()] != '.' || !entry.ends_with(kSuffix)) {
    return false;
  }
  const auto number = entry.substr(name.size() + 2, entry.size() - name.size() - 2 - kSuffix.size());
  if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  // from_chars reports a number too big for 64 bits, and printing it again exposes leading zeros:
  // "007" reads as 7, which prints as "7".
  return ec == std::errc() && end == number.data() + number.size() && std::to_string(n) == number;
}

TempSweep remove_temp_siblings(const fs::path& dir, std::span<const std::string_view> names) {
  return remove_files_named(dir, [&](std::string_view entry) {
    return std::any_of(names.begin(), names.end(), [&](auto name) { return is_temp_sibling(entry, name); });
  });
}

TempSweep remove_files_named(const fs::path& dir, const std::function<bool(std::string_view)>& ours) {
  TempSweep sweep;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    // A path that is missing or is no folder has nothing to sweep, so the result stays empty.
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      sweep.failures.push_back(dir.string() + ": " + ec.message());
    }
    return sweep;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // Never follows a link: only a file this writer could have made goes.
    std::error_code type_ec;
    // The link test is needed because is_regular_file follows links and would accept one that
    // leads to a file. An entry whose type cannot be read counts as not regular and stays.
    if (!ours(it->path().filename().string()) || it->is_symlink(type_ec) || !it->is_regular_file(type_ec)) continue;
    if (::unlink(it->path().c_str()) == 0) {
      // A file that vanished in the meantime (ENOENT) is listed neither as removed nor as a
      // failure.
      sweep.removed.push_back(it->path());
    } else if (errno != ENOENT) {
      sweep.failures.push_back(it->path().string() + ": " + errno_text(errno));
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops and the error
  // surfaces here, beside whatever was removed before it.
  if (ec) sweep.failures.push_back(dir.string() + ": " + ec.message());
  if (!sweep.removed.empty()) fsync_dir(dir);
  return sweep;
}

void fsync_dir(const fs::path& dir) {
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
}

std::string errno_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Recurses upwards until it meets an existing folder, then creates the missing ones on the way
// back down.
std::expected<void, std::string> create_dirs(const fs::path& dir, mode_t dir_mode) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto up = create_dirs(dir.parent_path(), dir_mode); !up) return up;
  }
  // EEXIST is accepted because someone else may create the folder after the check above. The next
  // test tells that case from a plain file of this name, which is reported as ENOTDIR.
  if (::mkdir(dir.c_str(), dir_mode) != 0 && errno != EEXIST) return std::unexpected(errno_text(errno));
  if (!fs::is_directory(dir, ec)) return std::unexpected(errno_text(ENOTDIR));
  return {};
}

std::expected<void, WriteFailure> replace_file(const fs::path& target, std::string_view content, mode_t file_mode,
                                               mode_t dir_mode) {
  using Step = WriteFailure::Step;
  const fs::path parent = target.parent_path();
  if (parent.empty()) return std::unexpected(WriteFailure{Step::no_parent, target, {}});
  if (auto made = create_dirs(parent, dir_mode); !made) {
    return std::unexpected(WriteFailure{Step::create_dir, parent, made.error()});
  }

  const std::string name = target.filename().string();
  const fs::path temp = parent / temp_sibling_name(name.empty() ? std::string("data") : name, random_u64());
  // Takes errno by value, so the unlink cannot overwrite the error being reported.
  const auto failed = [&](int err) {
    ::unlink(temp.c_str());
    return std::unexpected(WriteFailure{Step::write, target, errno_text(err)});
  };

  {
    // O_EXCL refuses an existing file or link instead of writing into it. That failure skips the
    // unlink, since the sibling was not created here.
    Fd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file_mode)};
    if (file.fd < 0) return std::unexpected(WriteFailure{Step::write, target, errno_text(errno)});
    if (!write_all(file.fd, content) || ::fsync(file.fd) != 0) return failed(errno);
  }
  // The sibling is synced and closed by now. Renamed before the sync, the target could turn out
  // empty or partial after a crash.
  if (do_rename(temp, target) != 0) return failed(errno);
  fsync_dir(parent);
  return {};
}

std::expected<void, std::string> write_file_atomic(const fs::path& target, std::string_view content,
                                                   mode_t file_mode, mode_t dir_mode) {
  auto done = replace_file(target, content, file_mode, dir_mode);
  // Only the no_parent step has an empty reason, as errno_text always yields some text.
  if (!done) return std::unexpected(done.error().reason.empty() ? std::string("no parent directory") : done.error().reason);
  return {};
}

std::expected<std::optional<std::string>, std::string> read_file(const fs::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    // Only ENOENT means absent. Other errors, such as a parent that is a plain file, are failures.
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(errno_text(errno));
  }
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(out));
}

}  // namespace wexo::store
