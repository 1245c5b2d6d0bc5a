// The user's 32-byte data protection key and where it lives: the desktop keyring (Secret Service) when one
// answers and can keep it, else a 0600 file in a 0700 folder of the user's configuration area. A key file left
// from a session without a keyring is moved into the keyring at the first use where the keyring takes it; until
// then it still opens what it sealed.
#pragma once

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
  Key(const Key&) = default;
  Key& operator=(const Key&) = default;
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
  bool operator==(const Key& other) const { return CRYPTO_memcmp(bytes, other.bytes, kKeySize) == 0; }
};

// The keys that may open this user's blobs, the one new blobs are sealed with first. There is a second one
// only when the keyring and a key file hold different keys (a file made while no keyring answered).
// With `create`, a user without a key gets a new one; otherwise that is an error. Errors are reason texts.
// The first success is kept for the rest of the process: the keyring is asked, and an old key file moved or
// removed, only then. Not kept: a key file's key handed out for opening because its move into the keyring
// failed (sealing fails then), so the next use tries the move again.
std::expected<std::vector<Key>, std::string> user_keys(bool create);

#ifdef WEXO_TEST_SEAMS
// Drops the kept keys, so the next use resolves them again (a test changed where they live).
void forget_user_keys();
#endif

}  // namespace wexo::platform::protection
