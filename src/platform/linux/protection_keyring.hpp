// The data protection key in the desktop keyring (the Secret Service, through libsecret): one item of the
// program's own schema for the user, labelled so a person recognises it in the keyring's manager.
// Blocking calls: run them off the GTK main thread. Each operation is bounded in time, so a hung keyring
// cannot hold its caller for ever. Errors are reason texts.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/protection_key.hpp"

namespace wexo::platform::protection {

struct KeyringLookup {
  enum class Kind {
    off,         // test builds: no keyring was enabled for this process
    no_keyring,  // no session bus, or no Secret Service on it
    absent,      // the keyring answers and holds no key for this user
    found,       // the key is in the out-parameter
  } kind;
  std::string why_none;  // no_keyring: what the bus said
};

// What add did. Not kept: the keyring has no collection at all and made none (no prompter, or the prompt was
// declined), which counts as no keyring.
struct KeyringStore {
  bool kept;
  std::string why_none;  // not kept: what the keyring said
};

// One resolution's talk with the keyring: the service is opened once, at the first call, and serves the look-up
// and the store that may follow. Each call still has its own time limit.
class KeyringSession {
 public:
  KeyringSession();
  ~KeyringSession();
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  // Looks the user's key up; a locked keyring is asked to unlock (the desktop prompts). A keyring that stays
  // locked is an error, never "absent".
  std::expected<KeyringLookup, std::string> find(Key& key);

  // Stores `key` unless the keyring already holds one for the user, in which case `key` becomes that one.
  // The default collection is unlocked (or made) first, so an existing key hidden by the lock is never replaced.
  // A keyring with a collection that cannot take the key (locked, or no default one) is an error.
  std::expected<KeyringStore, std::string> add(Key& key);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

#ifdef WEXO_TEST_SEAMS
// Enables the keyring for a test on the bus at `address`; nullopt turns it off (the test builds' default).
void set_keyring_test_bus(std::optional<std::string> address);
#endif

}  // namespace wexo::platform::protection
