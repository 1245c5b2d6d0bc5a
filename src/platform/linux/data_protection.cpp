/*
 * Seals a byte string with AES-256-GCM under a key of the current user and opens it again. A blob
 * is one version byte, the nonce, the ciphertext (as long as the plaintext) and the tag, so 5
 * bytes of plaintext give 1 + 12 + 5 + 16 = 34. Sealing uses the first key the key look-up
 * returns, while opening tries each in turn. Both directions must use the same layout and the same
 * kAad, or existing blobs stop opening.
 */
#include "platform/data_protection.hpp"

#include <algorithm>
#include <optional>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "lib/try.hpp"
#include "platform/linux/protection_key.hpp"

namespace wexo::platform {
namespace {

constexpr unsigned char kVersion = 1;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Binds blobs to their purpose and format version.
constexpr std::string_view kAad = "wexo per-user data protection v1";

using protection::Key;

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// The blob must hold at least 29 bytes, which unprotect_for_user checks first; with fewer, the
// size subtraction would wrap around. An empty result means a wrong key or altered data, which GCM
// cannot tell apart.
std::optional<std::string> open_with(const Key& key, std::string_view blob) {
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  const unsigned char* nonce = in + 1;
  const unsigned char* sealed = nonce + kNonceSize;
  const std::size_t sealed_size = blob.size() - 1 - kNonceSize - kTagSize;
  std::string plain(sealed_size, '\0');
  CipherCtx c;
  int len = 0;
  unsigned char tag[kTagSize];
  // The control call that sets the tag takes a non-const pointer, hence the copy out of the
  // read-only blob.
  std::copy(sealed + sealed_size, sealed + sealed_size + kTagSize, tag);
  // The nonce length is set before the nonce is given, and the tag before the final call, which is
  // where it is verified.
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
    // Decryption has already written unverified plaintext here, so it is wiped before the failure
    // is reported.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace

std::expected<std::string, std::string> protect_for_user(std::string_view plain) {
  auto keys = TRY(protection::user_keys(true));
  const Key& key = keys.front();
  std::string blob(1 + kNonceSize + plain.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  out[0] = kVersion;
  unsigned char* nonce = out + 1;
  unsigned char* sealed = nonce + kNonceSize;
  // A nonce must not repeat under the same key, so each blob draws a new one and carries it in
  // clear.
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
  // Opening never creates a key: a new one could not open a blob that already exists.
  auto keys = TRY(protection::user_keys(false));
  for (const Key& key : keys) {
    if (auto plain = open_with(key, blob)) return std::move(*plain);
  }
  return std::unexpected(std::string("the protected data does not open with this user's key"));
}

}  // namespace wexo::platform
