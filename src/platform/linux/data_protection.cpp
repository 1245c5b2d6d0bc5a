#include "platform/data_protection.hpp"

#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include "lib/app_identity.hpp"
#include "platform/paths.hpp"
#include "store/atomic_file.hpp"

namespace wexo::platform {
namespace {

constexpr unsigned char kVersion = 1;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::string_view kKeyFileName = "data-protection.key";
// Binds blobs to their purpose and format version.
constexpr std::string_view kAad = "wexo per-user data protection v1";

std::mutex g_mutex;  // key creation, and the test seam
#ifdef WEXO_TEST_SEAMS
std::optional<std::filesystem::path> g_key_dir_override;
#endif

std::expected<std::filesystem::path, std::string> key_dir() {
#ifdef WEXO_TEST_SEAMS
  // Test builds never touch the real user's key: without an override each process gets its own folder.
  if (!g_key_dir_override) {
    static const std::filesystem::path per_process =
        std::filesystem::temp_directory_path() / ("wexo-protection-" + std::to_string(::getpid()));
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

struct SecretKey {
  unsigned char bytes[kKeySize];
  ~SecretKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

std::expected<bool, std::string> read_key(const std::filesystem::path& file, SecretKey& key) {
  auto text = store::read_file(file);
  if (!text) return std::unexpected("cannot read the data protection key: " + text.error());
  if (!*text) return false;
  if ((*text)->size() != kKeySize) {
    OPENSSL_cleanse((*text)->data(), (*text)->size());
    return std::unexpected(std::string("the data protection key file is damaged"));
  }
  std::copy((*text)->begin(), (*text)->end(), key.bytes);
  OPENSSL_cleanse((*text)->data(), (*text)->size());
  return true;
}

// Writes a new random key without ever replacing an existing one: a complete temporary file is linked to
// the final name, which fails when another process got there first.
std::expected<void, std::string> create_key(const std::filesystem::path& dir, const std::filesystem::path& file) {
  if (auto made = store::create_dirs(dir, 0700); !made) return std::unexpected(made.error());
  SecretKey key;
  if (RAND_bytes(key.bytes, kKeySize) != 1) return std::unexpected(std::string("the system random source failed"));
  const auto tmp = dir / ("." + std::string(kKeyFileName) + "." + std::to_string(::getpid()) + ".tmp");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("cannot create the data protection key: " + store::errno_text(errno));
  const bool written = ::write(fd, key.bytes, kKeySize) == static_cast<ssize_t>(kKeySize) && ::fsync(fd) == 0;
  const int write_errno = errno;
  ::close(fd);
  if (!written) {
    ::unlink(tmp.c_str());
    return std::unexpected("cannot write the data protection key: " + store::errno_text(write_errno));
  }
  const int linked = ::link(tmp.c_str(), file.c_str());
  const int link_errno = errno;
  ::unlink(tmp.c_str());
  if (linked != 0 && link_errno != EEXIST) {
    return std::unexpected("cannot store the data protection key: " + store::errno_text(link_errno));
  }
  store::fsync_dir(dir);
  return {};
}

std::expected<void, std::string> load_key(bool create, SecretKey& key) {
  std::lock_guard lock(g_mutex);
  auto dir = key_dir();
  if (!dir) return std::unexpected(dir.error());
  const auto file = *dir / std::string(kKeyFileName);
  auto found = read_key(file, key);
  if (!found) return std::unexpected(found.error());
  if (*found) return {};
  if (!create) return std::unexpected(std::string("no data protection key exists for this user"));
  if (auto made = create_key(*dir, file); !made) return made;
  found = read_key(file, key);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(std::string("the data protection key disappeared"));
  return {};
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

std::expected<std::string, std::string> protect_for_user(std::string_view plain) {
  SecretKey key;
  if (auto loaded = load_key(true, key); !loaded) return std::unexpected(loaded.error());
  std::string blob(1 + kNonceSize + plain.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  out[0] = kVersion;
  unsigned char* nonce = out + 1;
  unsigned char* sealed = nonce + kNonceSize;
  if (RAND_bytes(nonce, kNonceSize) != 1) return std::unexpected(std::string("the system random source failed"));
  CipherCtx c;
  int len = 0;
  const bool ok =
      c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.bytes, nonce) == 1 &&
      EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAad.data()), kAad.size()) == 1 &&
      EVP_EncryptUpdate(c.ctx, sealed, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(c.ctx, sealed + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, sealed + plain.size()) == 1;
  if (!ok) return std::unexpected(std::string("encryption failed"));
  return blob;
}

std::expected<std::string, std::string> unprotect_for_user(std::string_view blob) {
  if (blob.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(blob[0]) != kVersion) {
    return std::unexpected(std::string("the protected data is not in a known format"));
  }
  SecretKey key;
  if (auto loaded = load_key(false, key); !loaded) return std::unexpected(loaded.error());
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  const unsigned char* nonce = in + 1;
  const unsigned char* sealed = nonce + kNonceSize;
  const std::size_t sealed_size = blob.size() - 1 - kNonceSize - kTagSize;
  std::string plain(sealed_size, '\0');
  CipherCtx c;
  int len = 0;
  unsigned char tag[kTagSize];
  std::copy(sealed + sealed_size, sealed + sealed_size + kTagSize, tag);
  const bool ok =
      c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.bytes, nonce) == 1 &&
      EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAad.data()), kAad.size()) == 1 &&
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, sealed,
                        static_cast<int>(sealed_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
      EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::unexpected(std::string("the protected data does not open with this user's key"));
  }
  return plain;
}

#ifdef WEXO_TEST_SEAMS
namespace testing {
void set_protection_key_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard lock(g_mutex);
  g_key_dir_override = std::move(dir);
}
}  // namespace testing
#endif

}  // namespace wexo::platform
