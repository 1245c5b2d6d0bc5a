// A private session bus with a gnome-keyring-daemon on it, in temporary folders, so keyring tests never reach
// the real user's keyring. The children end with this process (parent-death signal) as well as on stop().
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace wexo::testing {

namespace fs = std::filesystem;

// The program's item as the keyring stores it; a change here would lose every user's key.
inline const SecretSchema kProtectionKeySchema = {
    "app.wexo.client.DataProtectionKey",
    SECRET_SCHEMA_NONE,
    {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

inline std::optional<fs::path> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const auto end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// Starts a program with extra environment; its standard input reads `input`, fd 3 (when asked) is the write
// end of `out_pipe`, standard output and error go to `log`.
inline pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   const std::string& input, const fs::path& log, int out_fd = -1) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!env.contains(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
  }
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(in[0], 0);
    if (log_fd >= 0) {
      ::dup2(log_fd, 1);
      ::dup2(log_fd, 2);
    }
    if (out_fd >= 0) ::dup2(out_fd, 3);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  if (log_fd >= 0) ::close(log_fd);
  if (pid > 0 && !input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  return pid;
}

inline void end_child(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGCONT);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

class PrivateKeyring {
 public:
  static constexpr const char* kPassword = "keyring-test-password";

  // Both programs present: else the test says what is missing.
  static std::optional<std::string> missing_programs() {
    for (const char* p : {"dbus-daemon", "gnome-keyring-daemon"}) {
      if (!find_program(p)) return std::string(p) + " is not installed";
    }
    return std::nullopt;
  }

  // Everything lives in a new temporary folder, removed at the end.
  PrivateKeyring() : root_(make_root()) {
    fs::create_directories(root_ / "bus");
    fs::permissions(root_ / "bus", fs::perms::owner_all, fs::perm_options::replace);
    const auto config = root_ / "bus.conf";
    // No service folders: nothing is started on demand, so a missing daemon stays missing.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << (root_ / "bus").string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    bus_pid_ = spawn({find_program("dbus-daemon")->string(), "--config-file=" + config.string(), "--nofork",
                      "--print-address=3"},
                     {}, "", root_ / "dbus-daemon.log", out[1]);
    ::close(out[1]);
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
  }
  ~PrivateKeyring() {
    stop_daemon();
    end_child(bus_pid_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  const std::string& address() const { return address_; }

  // A daemon whose login keyring lives in `data_dir`, made and unlocked with kPassword; without `unlock`, the
  // daemon of a user who has no keyring yet (making one needs a prompt), or whose keyrings stay locked.
  bool start_daemon(const fs::path& data_dir, bool unlock = true) {
    stop_daemon();
    fs::create_directories(data_dir);
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> argv{find_program("gnome-keyring-daemon")->string(), "--foreground",
                                  "--components=secrets"};
    if (unlock) argv.push_back("--unlock");
    daemon_pid_ = spawn(argv,
                        {{"DBUS_SESSION_BUS_ADDRESS", address_},
                         {"HOME", (root_ / "home").string()},
                         {"XDG_DATA_HOME", data_dir.string()},
                         {"XDG_RUNTIME_DIR", (root_ / "runtime").string()}},
                        unlock ? kPassword : "", root_ / "gnome-keyring-daemon.log");
    return wait_for_owner(true);
  }
  void stop_daemon() {
    if (daemon_pid_ <= 0) return;
    end_child(daemon_pid_);
    wait_for_owner(false);
  }
  void pause_daemon() { ::kill(daemon_pid_, SIGSTOP); }
  void resume_daemon() { ::kill(daemon_pid_, SIGCONT); }

  std::string log() const {
    std::ifstream in(root_ / "gnome-keyring-daemon.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static fs::path make_root() {
    char tmpl[] = "/tmp/wexo-keyring-test-XXXXXX";
    return ::mkdtemp(tmpl);
  }

  bool wait_for_owner(bool wanted) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    bool reached = false;
    for (int i = 0; i < 500 && !reached; ++i) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
          g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
          nullptr, nullptr);
      gboolean owned = FALSE;
      if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
      }
      reached = static_cast<bool>(owned) == wanted;
      if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    g_object_unref(bus);
    return reached;
  }

  fs::path root_;
  std::string address_;
  pid_t bus_pid_ = -1;
  pid_t daemon_pid_ = -1;
};

}  // namespace wexo::testing
