/*
 * Keeps the user's data protection key as raw bytes in a file of its own folder under the
 * configuration area. Creating reports only success and never hands out the key: the caller reads
 * the file afterwards, because another process may have stored its key first. An existing key file
 * is never overwritten, since blobs sealed under it would no longer open. In test builds the
 * folder comes from an override shared under g_dir_mutex.
 */
#include "platform/linux/protection_key_file.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include "lib/app_identity.hpp"
#include "lib/try.hpp"
#include "platform/data_protection.hpp"
#include "platform/paths.hpp"
#include "store/atomic_file.hpp"

namespace wexo::platform::protection {
namespace {

constexpr std::string_view kKeyFileName = "data-protection.key";

#ifdef WEXO_TEST_SEAMS
std::mutex g_dir_mutex;  // a leaf: held only to read or set the override
std::optional<std::filesystem::path> g_key_dir_override;
#endif

std::expected<std::filesystem::path, std::string> key_dir() {
#ifdef WEXO_TEST_SEAMS
  // Test builds never touch the real user's key: without an override each process gets its own folder.
  std::lock_guard lock(g_dir_mutex);
  if (!g_key_dir_override) {
    static const std::filesystem::path per_process =
        std::filesystem::temp_directory_path() / ("wexo-protection-" + std::to_string(::getpid()));
    // A static initialiser registers the clean-up once per process. It runs before per_process is
    // destroyed, because it is registered after that path was constructed.
    static const int cleanup = std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(per_process, ec);
    });
    (void)cleanup;
    g_key_dir_override = per_process;
  }
  return *g_key_dir_override;
#endif
  auto base = user_config_dir();
  if (!base) return std::unexpected("the user's configuration folder is unknown: " + base.error());
  return *base / (std::string(lib::kAppIdentifier) + ".protection");
}

}  // namespace

std::expected<std::filesystem::path, std::string> key_file_path() {
  auto dir = TRY(key_dir());
  return dir / std::string(kKeyFileName);
}

// True means the key was filled in, false that there is no file; a file of any size but 32 bytes
// is an error, so a damaged key is not mistaken for a missing one. Except on true, `key` is left
// as it was.
std::expected<bool, std::string> read_key_file(const std::filesystem::path& file, Key& key) {
  auto text = store::read_file(file);
  if (!text) return std::unexpected("cannot read the data protection key: " + text.error());
  if (!*text) return false;
  const bool fits = (*text)->size() == kKeySize;
  if (fits) std::copy((*text)->begin(), (*text)->end(), key.bytes);
  // Wiped before the size verdict is returned, so the bytes of a damaged file do not linger in
  // memory either.
  OPENSSL_cleanse((*text)->data(), (*text)->size());
  if (!fits) return std::unexpected(std::string("the data protection key file is damaged"));
  return true;
}

// A complete temporary file is linked to the final name, which fails when another process got there first.
std::expected<void, std::string> create_key_file(const std::filesystem::path& file) {
  const auto dir = file.parent_path();
  TRY(store::create_dirs(dir, 0700));
  Key key;
  if (RAND_bytes(key.bytes, kKeySize) != 1) return std::unexpected(std::string("the system random source failed"));
  const auto tmp = dir / store::temp_sibling_name(file.filename().string(), static_cast<std::uint64_t>(::getpid()));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("cannot create the data protection key: " + store::errno_text(errno));
  // A short write counts as failure. The flush comes before the link, so the final name does not
  // appear for contents that may not have reached the disk.
  const bool written = ::write(fd, key.bytes, kKeySize) == static_cast<ssize_t>(kKeySize) && ::fsync(fd) == 0;
  // Saved at once, because close and unlink may change errno.
  const int write_errno = errno;
  ::close(fd);
  if (!written) {
    ::unlink(tmp.c_str());
    return std::unexpected("cannot write the data protection key: " + store::errno_text(write_errno));
  }
  // Unlike a rename, link does not replace an existing file. EEXIST therefore counts as success:
  // the other process's key stands and the one generated here is discarded with the temporary
  // file.
  const int linked = ::link(tmp.c_str(), file.c_str());
  const int link_errno = errno;
  ::unlink(tmp.c_str());
  if (linked != 0 && link_errno != EEXIST) {
    return std::unexpected("cannot store the data protection key: " + store::errno_text(link_errno));
  }
  store::fsync_dir(dir);
  return {};
}

std::expected<void, std::string> remove_key_file(const std::filesystem::path& file) {
  // A file that is already gone counts as removed, so repeating the call does no harm.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected("cannot remove the data protection key file: " + store::errno_text(errno));
  }
  const auto dir = file.parent_path();
  store::fsync_dir(dir);
  ::rmdir(dir.c_str());  // only when nothing else is left in it
  return {};
}

}  // namespace wexo::platform::protection

#ifdef WEXO_TEST_SEAMS
namespace wexo::platform::testing {
// Passing no folder returns to the per-process one at the next look-up.
void set_protection_key_dir(std::optional<std::filesystem::path> dir) {
  {
    std::lock_guard lock(protection::g_dir_mutex);
    protection::g_key_dir_override = std::move(dir);
  }
  // After the change, and never under g_dir_mutex: a look-up takes the key mutex first, then this one.
  protection::forget_user_keys();
}
}  // namespace wexo::platform::testing
#endif
