#include "platform/linux/protection_keyring.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <libsecret/secret.h>
#include <pwd.h>
#include <unistd.h>

#include "lib/try.hpp"
#include "platform/data_protection.hpp"

namespace wexo::platform::protection {
namespace {

using namespace std::chrono_literals;

const SecretSchema kSchema = {
    "app.wexo.client.DataProtectionKey",
    SECRET_SCHEMA_NONE,
    {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};
constexpr const char* kLabel = "Wexo account key protection";
constexpr const char* kContentType = "application/octet-stream";
constexpr const char* kLockedReason = "the desktop keyring is locked and was not unlocked";

std::mutex g_settings_mutex;  // a leaf: held only to copy or set the values below
// For a whole operation; long enough for a person to answer an unlock prompt.
std::chrono::milliseconds g_time_limit = 60s;
#ifdef WEXO_TEST_SEAMS
std::optional<std::string> g_test_bus;
bool g_refuse_timer = false;

bool timer_refused() {
  std::lock_guard lock(g_settings_mutex);
  return g_refuse_timer;
}
#endif

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;
struct HashUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct Items {
  GList* list = nullptr;
  ~Items() { g_list_free_full(list, g_object_unref); }
};

// Cancels the calls of one operation once its time is up. libsecret's blocking calls run their own main
// context, so a timer source would never fire; a watcher thread cancels instead.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : limit_(limit), cancellable_(g_cancellable_new()) {}
  ~Deadline() {
    if (watcher_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        done_ = true;
      }
      done_cv_.notify_all();
      watcher_.join();
    }
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // Starts the watcher. A system out of threads is an error of this operation: no keyring call is made
  // without its time limit.
  std::expected<void, std::string> start() {
    try {
#ifdef WEXO_TEST_SEAMS
      if (timer_refused()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
#endif
      watcher_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        if (!done_cv_.wait_for(lock, limit_, [this] { return done_; })) g_cancellable_cancel(cancellable_);
      });
    } catch (const std::system_error& error) {
      return std::unexpected(std::string("the desktop keyring's time limit could not be set: ") + error.what());
    }
    return {};
  }

  GCancellable* cancellable() const { return cancellable_; }

  // The reason for a failed call.
  std::string failure(const GError* error) const {
    if (g_cancellable_is_cancelled(cancellable_)) {
      return "the desktop keyring did not answer within " + std::to_string(limit_.count()) + " ms";
    }
    return std::string("the desktop keyring failed: ") + (error ? error->message : "no reason given");
  }

 private:
  std::chrono::milliseconds limit_;
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread watcher_;
};

std::chrono::milliseconds time_limit() {
  std::lock_guard lock(g_settings_mutex);
  return g_time_limit;
}

// Test builds reach a Secret Service only on the test's own bus, and only while the process's session bus
// address is that bus: the real user's keyring is never touched.
std::optional<std::string> test_gate() {
#ifdef WEXO_TEST_SEAMS
  std::lock_guard lock(g_settings_mutex);
  if (!g_test_bus) return std::string();
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || *g_test_bus != address) return std::string("the session bus is not the test's own");
#endif
  return std::nullopt;
}

struct Service {
  Ref<SecretService> service;
  std::string why_none;  // set when no keyring answers
};

std::expected<Service, std::string> open_service(const Deadline& deadline) {
  GError* raw = nullptr;
  Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &raw));
  if (!bus) {
    Error error(raw);
    if (g_cancellable_is_cancelled(deadline.cancellable())) return std::unexpected(deadline.failure(error.get()));
    return Service{nullptr, std::string("no session bus: ") + (error ? error->message : "unknown reason")};
  }
  Ref<SecretService> service(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                      deadline.cancellable(), &raw));
  if (!service) {
    Error error(raw);
    if (!g_cancellable_is_cancelled(deadline.cancellable()) &&
        (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))) {
      return Service{nullptr, error->message};
    }
    return std::unexpected(deadline.failure(error.get()));
  }
  return Service{std::move(service), {}};
}

// The login name keeps the item the user's across a uid change (a home folder moved to another machine).
std::expected<std::unique_ptr<GHashTable, HashUnref>, std::string> user_attributes() {
  struct passwd entry{};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::unexpected(std::string("the user's login name is unknown"));
  }
  return std::unique_ptr<GHashTable, HashUnref>(secret_attributes_build(&kSchema, "user", found->pw_name, nullptr));
}

// Searches every collection, asking to unlock the locked ones. true: the key was copied into `key`.
std::expected<bool, std::string> search(SecretService* service, GHashTable* attributes, const Deadline& deadline,
                                        Key& key) {
  GError* raw = nullptr;
  const auto flags =
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  Items items{secret_service_search_sync(service, &kSchema, attributes, flags, deadline.cancellable(), &raw)};
  if (raw) {
    Error error(raw);
    return std::unexpected(deadline.failure(error.get()));
  }
  bool locked = false;
  for (GList* at = items.list; at; at = at->next) {
    auto* item = SECRET_ITEM(at->data);
    if (secret_item_get_locked(item)) {
      locked = true;
      continue;
    }
    std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    if (!value) return std::unexpected(std::string("the desktop keyring did not hand out the data protection key"));
    gsize size = 0;
    const gchar* bytes = secret_value_get(value.get(), &size);
    if (size != kKeySize) {
      return std::unexpected(std::string("the data protection key in the desktop keyring is damaged"));
    }
    std::copy(bytes, bytes + kKeySize, key.bytes);
    return true;
  }
  if (locked) return std::unexpected(std::string(kLockedReason));
  return false;
}

// A plain call on the service object; libsecret has no stable call for these questions.
std::expected<GVariant*, std::string> call_service(SecretService* service, const Deadline& deadline,
                                                   const char* interface, const char* method, GVariant* parameters,
                                                   const GVariantType* reply_type) {
  auto* proxy = G_DBUS_PROXY(service);
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy),
                                                g_dbus_proxy_get_object_path(proxy), interface, method, parameters,
                                                reply_type, G_DBUS_CALL_FLAGS_NONE, -1, deadline.cancellable(), &raw);
  if (!reply) {
    Error error(raw);
    return std::unexpected(deadline.failure(error.get()));
  }
  return reply;
}

// Whether the service keeps a collection other than the in-memory "session" one, which ends with the service
// and never holds the key. Such a collection may hold the key out of sight (locked, or not the default), so
// only a service without one counts as having no keyring.
std::expected<bool, std::string> keeps_a_collection(SecretService* service, const Deadline& deadline) {
  // Asked afresh: the proxy's cached list may predate a collection made or removed since the service opened.
  std::unique_ptr<GVariant, VariantUnref> listed(TRY(call_service(
      service, deadline, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), G_VARIANT_TYPE("(v)"))));
  std::unique_ptr<GVariant, VariantUnref> alias(
      TRY(call_service(service, deadline, "org.freedesktop.Secret.Service", "ReadAlias",
                       g_variant_new("(s)", SECRET_COLLECTION_SESSION), G_VARIANT_TYPE("(o)"))));
  const gchar* session = nullptr;
  g_variant_get(alias.get(), "(&o)", &session);
  GVariant* raw_paths = nullptr;
  g_variant_get(listed.get(), "(v)", &raw_paths);
  std::unique_ptr<GVariant, VariantUnref> paths(raw_paths);
  // A list of another shape proves nothing.
  if (!g_variant_is_of_type(paths.get(), G_VARIANT_TYPE_OBJECT_PATH_ARRAY)) return true;
  GVariantIter at;
  g_variant_iter_init(&at, paths.get());
  const gchar* path = nullptr;
  while (g_variant_iter_next(&at, "&o", &path)) {
    if (g_strcmp0(path, session) != 0) return true;
  }
  return false;
}

// The collection new items go to, unlocked; made (the desktop prompts for it) when there is none. Null, with
// `why_none` set, when the keyring has no collection at all and none was made.
std::expected<Ref<SecretCollection>, std::string> default_collection(SecretService* service,
                                                                    const Deadline& deadline, std::string& why_none) {
  GError* raw = nullptr;
  Ref<SecretCollection> collection(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &raw));
  if (raw) {
    Error error(raw);
    return std::unexpected(deadline.failure(error.get()));
  }
  if (!collection) {
    collection.reset(secret_collection_create_sync(service, "Login", SECRET_COLLECTION_DEFAULT,
                                                   SECRET_COLLECTION_CREATE_NONE, deadline.cancellable(), &raw));
    if (!collection) {
      // A dismissed prompt (or none shown) comes back as a failure to reach the collection "/".
      Error error(raw);
      if (g_cancellable_is_cancelled(deadline.cancellable())) return std::unexpected(deadline.failure(error.get()));
      const std::string why = error ? error->message : "no reason given";
      if (!TRY(keeps_a_collection(service, deadline))) {
        why_none = "the desktop keyring has no collection and made none: " + why;
        return Ref<SecretCollection>();
      }
      return std::unexpected("the desktop keyring has no default collection and none was made: " + why);
    }
  }
  if (secret_collection_get_locked(collection.get())) {
    GList one{collection.get(), nullptr, nullptr};
    const gint unlocked = secret_service_unlock_sync(service, &one, deadline.cancellable(), nullptr, &raw);
    if (raw) {
      Error error(raw);
      return std::unexpected(deadline.failure(error.get()));
    }
    if (unlocked < 1) return std::unexpected(std::string(kLockedReason));
  }
  return collection;
}

}  // namespace

struct KeyringSession::Connection {
  bool opened = false;
  Service service;

  // Opens the service at the first call; a failed opening is tried again at the next.
  std::expected<void, std::string> open(const Deadline& deadline) {
    if (opened) return {};
    service = TRY(open_service(deadline));
    opened = true;
    return {};
  }
};

KeyringSession::KeyringSession() : connection_(std::make_unique<Connection>()) {}
KeyringSession::~KeyringSession() = default;

std::expected<KeyringLookup, std::string> KeyringSession::find(Key& key) {
  if (auto gate = test_gate()) {
    if (gate->empty()) return KeyringLookup{KeyringLookup::Kind::off, {}};
    return std::unexpected(*gate);
  }
  Deadline deadline(time_limit());
  TRY(deadline.start());
  TRY(connection_->open(deadline));
  const auto& opened = connection_->service;
  if (!opened.service) return KeyringLookup{KeyringLookup::Kind::no_keyring, opened.why_none};
  auto attributes = TRY(user_attributes());
  auto found = TRY(search(opened.service.get(), attributes.get(), deadline, key));
  return KeyringLookup{found ? KeyringLookup::Kind::found : KeyringLookup::Kind::absent, {}};
}

std::expected<KeyringStore, std::string> KeyringSession::add(Key& key) {
  if (auto gate = test_gate()) {
    return std::unexpected(gate->empty() ? std::string("no desktop keyring is enabled") : *gate);
  }
  Deadline deadline(time_limit());
  TRY(deadline.start());
  TRY(connection_->open(deadline));
  const auto& opened = connection_->service;
  if (!opened.service) return KeyringStore{false, opened.why_none};
  auto* service = opened.service.get();
  auto attributes = TRY(user_attributes());
  std::string why_none;
  auto collection = TRY(default_collection(service, deadline, why_none));
  if (!collection) return KeyringStore{false, why_none};
  // Now that the collection is open, a key its lock kept out of sight shows up here.
  Key existing;
  auto found = TRY(search(service, attributes.get(), deadline, existing));
  if (found) {
    key = existing;
    return KeyringStore{true, {}};
  }
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(reinterpret_cast<const gchar*>(key.bytes), kKeySize, kContentType));
  GError* raw = nullptr;
  Ref<SecretItem> item(secret_item_create_sync(collection.get(), &kSchema, attributes.get(), kLabel, value.get(),
                                               SECRET_ITEM_CREATE_NONE, deadline.cancellable(), &raw));
  if (!item) {
    Error error(raw);
    return std::unexpected(deadline.failure(error.get()));
  }
  return KeyringStore{true, {}};
}

#ifdef WEXO_TEST_SEAMS
void set_keyring_test_bus(std::optional<std::string> address) {
  std::lock_guard lock(g_settings_mutex);
  g_test_bus = std::move(address);
}
#endif

}  // namespace wexo::platform::protection

#ifdef WEXO_TEST_SEAMS
namespace wexo::platform::testing {
void set_keyring_time_limit(std::chrono::milliseconds limit) {
  std::lock_guard lock(protection::g_settings_mutex);
  protection::g_time_limit = limit;
}
void refuse_keyring_timer(bool refuse) {
  std::lock_guard lock(protection::g_settings_mutex);
  protection::g_refuse_timer = refuse;
}
}  // namespace wexo::platform::testing
#endif
