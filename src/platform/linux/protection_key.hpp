// The user's 32-byte data protection key and where it lives: the desktop keyring (Secret Service) when one
// answers, else a 0600 file in a 0700 folder of the user's configuration area. A key file left from a
// session without a keyring is moved into the keyring at the first use where the keyring answers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include <openssl/crypto.h>

namespace wexo::platform::protection {

inline constexpr std::size_t kKeySize = 32;

struct Key {
  unsigned char bytes[kKeySize]{};
  Key() = default;
  Key(const Key& other) { std::copy(other.bytes, other.bytes + kKeySize, bytes); }
  Key& operator=(const Key& other) {
    std::copy(other.bytes, other.bytes + kKeySize, bytes);
    return *this;
  }
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
  bool operator==(const Key& other) const { return CRYPTO_memcmp(bytes, other.bytes, kKeySize) == 0; }
};

// The keys that may open this user's blobs, the one new blobs are sealed with first. There is a second one
// only when the keyring and a key file hold different keys (a file made while no keyring answered).
// With `create`, a user without a key gets a new one; otherwise that is an error. Errors are reason texts.
std::expected<std::vector<Key>, std::string> user_keys(bool create);

}  // namespace wexo::platform::protection
