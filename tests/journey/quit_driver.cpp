// Quitting the real program never waits on the network (run-quit gives it an X server and a session bus of its
// own, with a fake tray host so the tray's Quit can be clicked). Six runs, each ended one of three ways: the
// tray's Quit, the window's close with closeToTray off, SIGTERM.
//  - While the core download trickles in (about 1.5 KB/s, 40 s for the whole core): the program ends within 2 s,
//    leaves no partial or staged core behind, and the next start downloads again.
//  - Connected, then the privileged service hangs (takes connections, never answers): the window goes at once and
//    the program ends within 6 s, logging that the core may still be running.
// Usage: wexo_quit <wexo_journey_peers> <wexo> <fake_tray_host>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/journey_run.hpp"

namespace {

using namespace wexo::driver;
using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "quit-key-7d20c4";
constexpr auto kDownloadQuitLimit = 2000ms;
constexpr auto kHungServiceQuitLimit = 6000ms;

enum class Quit { tray, close, sigterm };
const char* name(Quit how) {
  switch (how) {
    case Quit::tray: return "the tray's Quit";
    case Quit::close: return "the window's close (closeToTray off)";
    case Quit::sigterm: return "SIGTERM";
  }
  return "";
}

long ms_since(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

struct Env {
  fs::path root, exe, peers_exe, host_exe, host_log;
  X& x;
  Page& page;
  int run = 0;

  fs::path data() const { return root / "data" / "app.wexo.client"; }
  fs::path runtimes() const { return data() / "mihomo" / "runtimes"; }

  // Core files of a download in this folder: runtime.part-<pid> and runtime.staged.
  int core_files() const {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(runtimes(), ec)) {
      if (entry.path().filename().string().starts_with("runtime.")) ++n;
    }
    return n;
  }

  void close_to_tray(bool on) {
    auto settings = read_json(data() / "settings.json");
    if (!settings.is_object()) settings = nlohmann::json::object();
    settings["closeToTray"] = on;
    fs::create_directories(data());
    std::ofstream(data() / "settings.json") << settings.dump();
  }
};

// One run of the program: started, its window and its tray icon found.
struct Run {
  Child child;
  fs::path log;
  Window window = 0;
  TrayIcon icon;  // on the session bus

  bool start(Env& env) {
    log = env.root / ("wexo-" + std::to_string(++env.run) + ".log");
    const auto registered_before = tray_registrations(env.host_log);
    child.pid = wexo::driver::start({env.exe.string()}, log);
    if (!check(wait_for([&] { return read_file(log).find("Window main shown") != std::string::npos; }, 30s),
               "run " + std::to_string(env.run) + ": the page shows the window")) {
      return false;
    }
    wait_for([&] { return (window = env.x.find(child.pid)) != 0; }, 5s);
    icon = wait_tray_icon(env.host_log, registered_before, 20s);
    return check(window != 0 && !icon.sender.empty(),
                 "run " + std::to_string(env.run) + ": the window and the tray icon are there");
  }

  // Quits the way asked; returns the milliseconds until the process ended (-1: it did not within 60 s) and
  // whether the window was gone within 500 ms.
  std::pair<long, bool> quit(Env& env, Quit how) {
    auto t0 = Clock::now();
    switch (how) {
      case Quit::tray:
        tray_host_call(env.host_exe, "click", icon, "Quit Wexo");
        // Timed from the program's answer to the click: the tool's own start and bus set-up are not the program's.
        t0 = Clock::now();
        break;
      case Quit::close:
        env.x.close(window);
        break;
      case Quit::sigterm:
        kill(child.pid, SIGTERM);
        break;
    }
    bool gone_at_once = false;
    int code = -1;
    wait_for(
        [&] {
          if (!gone_at_once && ms_since(t0) <= 500 && !env.x.viewable(window)) gone_at_once = true;
          int status = 0;
          if (waitpid(child.pid, &status, WNOHANG) != child.pid) return false;
          code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        },
        60s);
    const long took = code == -1 ? -1 : ms_since(t0);
    if (code != -1) child.ended = true;
    check(code == 0 || code == -1, std::string(name(how)) + " ends the program with code 0 (got " +
                                       std::to_string(code) + ")");
    return {took, gone_at_once || (code != -1 && took <= 500)};
  }
};

// The key typed into the onboarding field and sent (keys go to the window under the pointer).
void enter_key(Env& env, Window w) {
  check(click(env.x, w, env.page, "#onboarding-key"), "clicked the key field");
  std::system((std::string("xdotool type --delay 10 '") + kKey + "' && xdotool key Return").c_str());
}

// Quits during the trickling download: ends within 2 s, no core file left, nothing installed.
void quit_during_download(Env& env, JourneyPeers& peers, Quit how, bool fresh) {
  if (how == Quit::close) env.close_to_tray(false);
  Run run;
  if (!run.start(env)) return;
  const int downloads = peers.seen_now().value("downloads", 0);
  if (fresh) {
    check(env.page.wait_until("!!document.querySelector('[data-screen=\"onboarding\"]')", 30s), "onboarding first");
    std::this_thread::sleep_for(300ms);  // the page focuses the field itself a moment after it appears
    enter_key(env, run.window);
  }
  const bool downloading = wait_for(
      [&] { return peers.seen_now().value("downloads", 0) > downloads && env.core_files() == 1; }, 30s, 50ms);
  check(downloading, std::string(fresh ? "the key starts" : "the next start begins") + " a download of the core");
  std::this_thread::sleep_for(1500ms);  // well into it
  const auto [took, gone] = run.quit(env, how);
  std::cout << "info  quit during the download by " << name(how) << ": " << took << " ms" << std::endl;
  check(took >= 0 && took < kDownloadQuitLimit.count(), std::string(name(how)) + " during the download ends within " +
                                                            std::to_string(kDownloadQuitLimit.count()) + " ms (" +
                                                            std::to_string(took) + " ms)");
  check(env.core_files() == 0, "no partial or staged core is left behind");
  const auto seen = peers.seen_now();
  check(!seen.contains("installed") && seen.value("downloadsDone", 0) == 0, "nothing was installed");
  if (how == Quit::close) env.close_to_tray(true);
}

// Connects, has the service hang, quits: the window goes at once, the program ends within 6 s.
void quit_with_hung_service(Env& env, Quit how) {
  JourneyPeers peers;
  if (!check(peers.start(env.peers_exe, env.root, "peers-hang-" + std::to_string(env.run), {}),
             "the fake peers listen")) {
    return;
  }
  if (how == Quit::close) env.close_to_tray(false);
  Run run;
  if (run.start(env) && check(env.page.wait_until("!!document.querySelector('[data-screen=\"home\"]')", 60s),
                              "the home screen (the core is installed)")) {
    check(click(env.x, run.window, env.page, ".connection-dial"), "clicked the dial");
    check(env.page.wait_until("document.querySelector('.connection-dial-wrap')?.dataset.state === 'connected'", 30s),
          "the dial shows connected");
    kill(peers.child.pid, SIGHUP);
    check(wait_for([&] { return peers.seen_now().value("serviceHangs", false); }, 10s), "the service hangs");
    const auto [took, gone] = run.quit(env, how);
    std::cout << "info  quit with a hung service by " << name(how) << ": " << took << " ms" << std::endl;
    check(gone, std::string(name(how)) + ": the window goes at once");
    check(took >= 0 && took < kHungServiceQuitLimit.count(),
          std::string(name(how)) + " with a hung service ends within " +
              std::to_string(kHungServiceQuitLimit.count()) + " ms (" + std::to_string(took) + " ms)");
    check(read_file(run.log).find("the core may still be running") != std::string::npos,
          "the log says the core may still be running");
  }
  if (how == Quit::close) env.close_to_tray(true);
  if (failures) std::cout << "---- " << run.log << "\n" << read_file(run.log);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: wexo_quit <wexo_journey_peers> <wexo> <fake_tray_host>\n";
    return 2;
  }
  // The fresh user's environment has no session bus; the tray host and the program share run-quit's.
  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  if (bus.empty()) {
    std::cerr << "no session bus (run-quit provides one)\n";
    return 2;
  }
  const fs::path root = fresh_user("wexo-quit");
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  setenv("WEXO_WINDOWS_SERVICE_CONTROL_SECRET", "quit-check-secret", 1);
  for (const char* var : {"WEXO_WINDOWS_SERVICE_NAME", "WEXO_WINDOWS_SERVICE_CONTROL_HOST",
                          "WEXO_WINDOWS_SERVICE_CONTROL_PORT", "WEXO_WINDOWS_SERVICE_REQUEST_TIMEOUT_MS",
                          "WEXO_WINDOWS_SERVICE_STOP_TIMEOUT_MS", "WEXO_TEST_PROBE"}) {
    unsetenv(var);
  }
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  setenv("WEXO_TEST_EVAL_DIR", (root / "eval").c_str(), 1);
  setenv("WEXO_TEST_PROTECTION_DIR", (root / "protection").c_str(), 1);

  X x;
  if (!x.ok()) {
    std::cerr << "no X display\n";
    return 2;
  }
  Page page(root / "eval");
  Env env{root, fs::absolute(argv[2]), fs::absolute(argv[1]), fs::absolute(argv[3]), root / "tray-host.log", x, page};
  Child host{start({env.host_exe.string()}, env.host_log)};
  if (!check(wait_for([&] { return read_file(env.host_log).find("READY") != std::string::npos; }, 10s),
             "the fake tray host is up")) {
    return 1;
  }

  {
    JourneyPeers slow;
    if (check(slow.start(env.peers_exe, root, "peers-slow", {"--slow-core"}), "the fake peers listen")) {
      quit_during_download(env, slow, Quit::tray, true);
      quit_during_download(env, slow, Quit::close, false);
      quit_during_download(env, slow, Quit::sigterm, false);
    }
  }
  quit_with_hung_service(env, Quit::tray);
  quit_with_hung_service(env, Quit::close);
  quit_with_hung_service(env, Quit::sigterm);

  if (failures) {
    for (int i = 1; i <= env.run; ++i) {
      const auto log = root / ("wexo-" + std::to_string(i) + ".log");
      std::cout << "---- " << log << "\n" << read_file(log);
    }
    std::cout << "kept " << root << std::endl;
    return 1;
  }
  fs::remove_all(root);
  return 0;
}
