/*
 * Hashes files for the core installer and prepares the folder it stages a core in. The digest
 * helper reports a failure as plain text with no error code. A caller that needs an AppError wraps
 * such text with reason_error, as the storage helper does when the folder cannot be made.
 */
#include "commands/runtime/files.hpp"

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include "lib/sha256.hpp"
#include "store/atomic_file.hpp"
#include "vpn_process/paths.hpp"

namespace wexo::commands::runtime {
namespace fs = std::filesystem;

std::expected<std::string, std::string> sha256_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(store::errno_text(errno));
  // Owns the descriptor, so each return below closes it, including the early ones on a digest or
  // read failure.
  const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(std::string("SHA-256 is unavailable"));
  }
  // One reused 128 KiB buffer: the core is hashed in constant memory.
  std::vector<unsigned char> buffer(131072);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // A signal interrupted the read before it delivered a byte, so repeating it neither skips
      // nor hashes data twice.
      if (errno == EINTR) continue;
      return std::unexpected(store::errno_text(errno));
    }
    // Zero means end of file. An empty file stops here at once and still gets a full 64-digit
    // digest.
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  std::string out;
  lib::hex_lower({digest, len}, out);
  return out;
}

AppError reason_error(std::string code, std::string message, std::string_view reason) {
  return AppError::make(std::move(code), std::move(message), json{{"reason", reason}});
}

fs::path runtime_storage_dir(const fs::path& work_dir) { return work_dir / "runtimes"; }

// Only the folder is created here. The returned path is just a name, and a file left there earlier
// is not removed.
Result<fs::path> prepare_runtime_storage(lib::AppHandle& app) {
  const fs::path folder = runtime_storage_dir(TRY(vpn_process::mihomo_work_dir(app)));
  if (auto made = store::create_dirs(folder, 0700); !made) {
    return std::unexpected(
        reason_error("MIHOMO_RUNTIME_STORAGE_FAILED", "Failed to prepare mihomo runtime storage", made.error()));
  }
  return folder / "runtime.staged";
}

}  // namespace wexo::commands::runtime
