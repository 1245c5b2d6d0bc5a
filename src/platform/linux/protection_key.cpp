#include "platform/linux/protection_key.hpp"

#include <atomic>
#include <mutex>
#include <optional>

#include <openssl/rand.h>

#include "lib/logging.hpp"
#include "lib/try.hpp"
#include "platform/data_protection.hpp"
#include "platform/linux/protection_key_file.hpp"
#include "platform/linux/protection_keyring.hpp"

namespace wexo::platform::protection {
namespace {

constexpr std::string_view kLogTarget = "wexo_lib::platform";

// Serialises every look-up, creation and move of the key in this process. Across processes the program's
// single-instance lock keeps one user's work in one process.
std::mutex g_key_mutex;
// The keys once resolved: asking the keyring opens a session and may prompt, so that happens once per process.
// Guarded by g_key_mutex; Key wipes itself when this is reset.
std::optional<std::vector<Key>> g_resolved;
std::atomic<bool> g_fallback_logged{false};
std::atomic<bool> g_conflict_logged{false};
std::atomic<bool> g_move_failure_logged{false};

std::expected<std::vector<Key>, std::string> keys_from_file(const std::filesystem::path& file, bool create) {
  Key key;
  auto found = TRY(read_key_file(file, key));
  if (!found) {
    if (!create) return std::unexpected(std::string("no data protection key exists for this user"));
    TRY(create_key_file(file));
    found = TRY(read_key_file(file, key));
    if (!found) return std::unexpected(std::string("the data protection key disappeared"));
  }
  return std::vector<Key>{key};
}

// The file's key is in the keyring now: the file goes. A failure leaves it for the next use to remove.
void retire_key_file(const std::filesystem::path& file) {
  if (auto removed = remove_key_file(file); !removed) {
    log::warn(kLogTarget, "[data] Failed to remove {} after moving its key into the desktop keyring: {}",
              file.string(), removed.error());
  }
}

// The keyring holds `in_keyring`; a key file beside it is removed when it holds the same key, else kept and
// tried as well (blobs sealed while no keyring answered are under it).
std::vector<Key> with_file_key(const Key& in_keyring, const std::filesystem::path& file, const Key& in_file) {
  if (in_file == in_keyring) {
    retire_key_file(file);
    return {in_keyring};
  }
  if (!g_conflict_logged.exchange(true)) {
    log::warn(kLogTarget, "[data] The desktop keyring and {} hold different data protection keys; both are tried "
              "and the file is kept", file.string());
  }
  return {in_keyring, in_file};
}

// Where no keyring can keep the key, the file does, as where none runs.
std::expected<std::vector<Key>, std::string> keys_without_keyring(const std::filesystem::path& file, bool create,
                                                                  const std::string& why) {
  if (!g_fallback_logged.exchange(true)) {
    log::warn(kLogTarget, "[data] No desktop keyring is available ({}); the data protection key is kept in {}", why,
              file.string());
  }
  return keys_from_file(file, create);
}

struct Resolved {
  std::vector<Key> keys;
  bool keep = true;  // false: a stand-in for this use only; the next use asks the keyring again
};

std::expected<Resolved, std::string> resolve_keys(bool create) {
  auto file = TRY(key_file_path());

  KeyringSession keyring;
  Key in_keyring;
  auto lookup = TRY(keyring.find(in_keyring));
  switch (lookup.kind) {
    case KeyringLookup::Kind::off:
      return Resolved{TRY(keys_from_file(file, create))};
    case KeyringLookup::Kind::no_keyring:
      return Resolved{TRY(keys_without_keyring(file, create, lookup.why_none))};
    case KeyringLookup::Kind::found: {
      // A key file beside it is what a move cut short left, or one made while no keyring answered; one that
      // cannot be read is left alone.
      Key in_file;
      auto found = read_key_file(file, in_file);
      if (!found || !*found) return Resolved{{in_keyring}};
      return Resolved{with_file_key(in_keyring, file, in_file)};
    }
    case KeyringLookup::Kind::absent:
      break;
  }

  Key in_file;
  auto found = TRY(read_key_file(file, in_file));
  if (found) {
    in_keyring = in_file;
    auto moved = keyring.add(in_keyring);
    if (!moved) {
      // Sealing waits for the keyring, which may hold another key out of sight; opening what the file's key
      // sealed need not.
      if (create) return std::unexpected(moved.error());
      if (!g_move_failure_logged.exchange(true)) {
        log::warn(kLogTarget, "[data] Failed to move the data protection key from {} into the desktop keyring: {}",
                  file.string(), moved.error());
      }
      return Resolved{{in_file}, false};
    }
    if (!moved->kept) return Resolved{TRY(keys_without_keyring(file, create, moved->why_none))};
    if (in_keyring == in_file) {
      log::info(kLogTarget, "[data] Moved the data protection key from {} into the desktop keyring", file.string());
    }
    return Resolved{with_file_key(in_keyring, file, in_file)};
  }
  if (!create) return std::unexpected(std::string("no data protection key exists for this user"));
  if (RAND_bytes(in_keyring.bytes, kKeySize) != 1) {
    return std::unexpected(std::string("the system random source failed"));
  }
  auto stored = TRY(keyring.add(in_keyring));
  if (!stored.kept) return Resolved{TRY(keys_without_keyring(file, create, stored.why_none))};
  return Resolved{{in_keyring}};
}

}  // namespace

std::expected<std::vector<Key>, std::string> user_keys(bool create) {
  std::lock_guard lock(g_key_mutex);
  if (g_resolved) return *g_resolved;
  auto resolved = TRY(resolve_keys(create));
  if (resolved.keep) g_resolved = resolved.keys;
  return resolved.keys;
}

#ifdef WEXO_TEST_SEAMS
void forget_user_keys() {
  std::lock_guard lock(g_key_mutex);
  g_resolved.reset();
}
#endif

}  // namespace wexo::platform::protection

#ifdef WEXO_TEST_SEAMS
namespace wexo::platform::testing {
void use_keyring_on_bus(std::optional<std::string> address) {
  std::lock_guard lock(protection::g_key_mutex);
  protection::g_resolved.reset();
  protection::set_keyring_test_bus(std::move(address));
  protection::g_fallback_logged = false;
  protection::g_conflict_logged = false;
  protection::g_move_failure_logged = false;
}
}  // namespace wexo::platform::testing
#endif
