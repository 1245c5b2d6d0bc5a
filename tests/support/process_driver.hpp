// What the drivers of the real program under Xvfb share: checks that print and count, bounded waits, child
// processes that always end, a look at the program's X11 windows, and the fake tray host's icons and commands.
// Header-only: only the drivers include it.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <stdlib.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wexo::driver {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline int failures = 0;

inline bool check(bool ok, const std::string& what) {
  std::cout << (ok ? "ok    " : "FAIL  ") << what << std::endl;
  if (!ok) ++failures;
  return ok;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                     std::chrono::milliseconds pause = 5ms) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(pause);
  }
  return done();
}

// The fake tray host as the drivers see it: the icons that registered with it ("REGISTER <sender> <path>" in its
// log), and its menu and click commands.
struct TrayIcon {
  std::string sender, path;
};

inline int tray_registrations(const fs::path& host_log) { return count_of(read_file(host_log), "REGISTER "); }

// The newest icon once more than `before` have registered; an empty one when none did in time.
inline TrayIcon wait_tray_icon(const fs::path& host_log, int before, std::chrono::milliseconds timeout) {
  TrayIcon icon;
  if (!wait_for([&] { return tray_registrations(host_log) > before; }, timeout)) return icon;
  const auto text = read_file(host_log);
  std::istringstream line(text.substr(text.rfind("REGISTER ")));
  std::string word;
  line >> word >> icon.sender >> icon.path;
  return icon;
}

// "<host> <verb> <sender> <path> [label]" with its output sent to `out`; whether it exited with 0.
inline bool tray_host_call(const fs::path& host_exe, const std::string& verb, const TrayIcon& icon,
                           const std::string& label = "", const fs::path& out = "/dev/null") {
  std::string command = "'" + host_exe.string() + "' " + verb + " " + icon.sender + " " + icon.path;
  if (!label.empty()) command += " '" + label + "'";
  return std::system((command + " >'" + out.string() + "'").c_str()) == 0;
}

// A fresh user for the program: a temporary folder with its own HOME, XDG folders and ProgramData, set in this
// process's environment so every program it starts inherits them. Returns the folder.
inline fs::path fresh_user(const std::string& name) {
  std::string tmpl = "/tmp/" + name + "-XXXXXX";
  const fs::path root = mkdtemp(tmpl.data());
  for (const char* d : {"home", "data", "config", "cache", "state", "runtime", "programdata"}) {
    fs::create_directories(root / d);
  }
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  setenv("ProgramData", (root / "programdata").c_str(), 1);
  setenv("WEXO_LOG", "info", 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  return root;
}

// Starts argv[0] with its output appended to log.
inline pid_t start(const std::vector<std::string>& argv, const fs::path& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(fd, 2);
    dup2(fd, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// The exit status of pid, or -1 when it has not ended within the timeout.
inline int wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  int code = -1;
  wait_for(
      [&] {
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      timeout);
  return code;
}

// Ends a process on every path out of the driver, failures included.
struct Child {
  pid_t pid = -1;
  bool ended = false;
  int stop(int signal, std::chrono::milliseconds timeout) {
    if (pid <= 0 || ended) return -1;
    kill(pid, signal);
    const int code = wait_exit(pid, timeout);
    ended = code != -1;
    return code;
  }
  ~Child() {
    if (stop(SIGTERM, 5s) == -1 && pid > 0 && !ended) stop(SIGKILL, 5s);
  }
};

class X {
 public:
  X() : dpy_(XOpenDisplay(nullptr)) {
    // Windows come and go while we look (GTK's helper windows): a vanished one is not an error here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~X() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  X(const X&) = delete;
  X& operator=(const X&) = delete;
  bool ok() const { return dpy_ != nullptr; }

  // The program's toplevel titled "Wexo".
  Window find(pid_t pid) {
    Window root_return, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_return, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(dpy_, children[i], &name) && name) {
        if (std::string(name) == "Wexo" && cardinal(children[i], "_NET_WM_PID") == static_cast<long>(pid)) {
          found = children[i];
        }
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  bool viewable(Window w) {
    XWindowAttributes a;
    return w && XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
  }

  // A CARDINAL property, or -1 when absent.
  long cardinal(Window w, const char* property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, property, False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 1) {
      value = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return value;
  }

  // Whether an ATOM-list property holds the atom.
  bool has_atom(Window w, const char* property, const char* atom) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, property, False), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      const Atom wanted = XInternAtom(dpy_, atom, False);
      const auto* atoms = reinterpret_cast<Atom*>(data);
      found = std::find(atoms, atoms + count, wanted) != atoms + count;
    }
    if (data) XFree(data);
    return found;
  }

  // The window's top-left corner on the screen.
  std::pair<int, int> origin(Window w) {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return {x, y};
  }

  // The window's size in pixels, or {-1, -1}.
  std::pair<int, int> size(Window w) {
    XWindowAttributes a;
    if (!w || !XGetWindowAttributes(dpy_, w, &a)) return {-1, -1};
    return {a.width, a.height};
  }

  // The size of the screen.
  std::pair<int, int> screen_size() {
    return {DisplayWidth(dpy_, DefaultScreen(dpy_)), DisplayHeight(dpy_, DefaultScreen(dpy_))};
  }

  // What the window manager sends for the close button.
  void close(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XFlush(dpy_);
  }

  // Lets this client see what windows ask of the window manager (there is none under Xvfb); call before the
  // action that should ask.
  void watch_root() {
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
    XFlush(dpy_);
  }

  // Whether the window asked to be minimized (WM_CHANGE_STATE to IconicState) within the timeout; needs
  // watch_root first.
  bool minimize_requested(Window w, std::chrono::milliseconds timeout) {
    const Atom change_state = XInternAtom(dpy_, "WM_CHANGE_STATE", False);
    return wait_for(
        [&] {
          while (XPending(dpy_)) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            if (ev.type == ClientMessage && ev.xclient.window == w && ev.xclient.message_type == change_state &&
                ev.xclient.data.l[0] == IconicState) {
              return true;
            }
          }
          return false;
        },
        timeout);
  }

  Display* display() const { return dpy_; }

 private:
  Display* dpy_;
};

}  // namespace wexo::driver
