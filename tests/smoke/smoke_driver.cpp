// Starts the real program under an X server (run-smoke provides one) with its own HOME and XDG folders, and
// checks: the page shows the window (mapped transparent first), "settings:get" answers through the real
// bridge, refused commands are refused, the page goes on to onboarding although no VPN service runs here, a quick
// click on its title bar leaves the window in place while a drag moves it, a close without a tray icon minimizes
// instead of hiding, a second start on the same data folder (reached through another environment) shows the
// window and ends, a close with closeToTray off and a SIGTERM each end the process through the exit path once.
// With "small-screen" it checks only that the window is fitted to a screen lower than its default height and
// centred on it (run-smoke gives it a 1024 x 600 screen).
// Usage: wexo_smoke <wexo> <screenshot.png> [small-screen]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/page_eval.hpp"
#include "support/process_driver.hpp"
#include "support/scoped_env.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using namespace wexo::driver;

// A process and all its descendants (the web processes).
std::vector<pid_t> process_tree(pid_t root) {
  std::vector<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& e : fs::directory_iterator("/proc")) {
      const auto name = e.path().filename().string();
      if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
      const pid_t pid = std::stoi(name);
      if (std::find(tree.begin(), tree.end(), pid) != tree.end()) continue;
      const auto stat = read_file(e.path() / "stat");
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::string state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (state != "Z" && std::find(tree.begin(), tree.end(), ppid) != tree.end()) {
        tree.push_back(pid);
        grew = true;
      }
    }
  }
  return tree;
}

std::string command_name(pid_t pid) {
  auto comm = read_file("/proc/" + std::to_string(pid) + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// The program's web processes (the name is cut to 15 characters).
std::vector<pid_t> web_processes(pid_t program) {
  std::vector<pid_t> found;
  for (pid_t pid : process_tree(program)) {
    if (command_name(pid).starts_with("WebKitWebProces")) found.push_back(pid);
  }
  return found;
}

int thread_count(pid_t pid) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return 0;
}

// Proportional set size of a process and all its descendants (the web processes), in kB.
long tree_pss_kb(pid_t root) {
  const auto tree = process_tree(root);
  long total = 0;
  for (pid_t pid : tree) {
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    long pss = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("Pss:")) pss += std::stol(line.substr(4));
    }
    std::cout << "info    " << command_name(pid) << ": " << pss / 1024 << " MB" << std::endl;
    total += pss;
  }
  return total;
}

void write_settings(const fs::path& data_home, bool close_to_tray) {
  const auto dir = data_home / "app.wexo.client";
  fs::create_directories(dir);
  nlohmann::json settings = {{"proxyMode", "split"}, {"selectedNodeId", nullptr}, {"locale", nullptr},
                             {"autoRefresh", "12h"}, {"closeToTray", close_to_tray}, {"startOnBoot", false},
                             {"theme", "system"}};
  std::ofstream(dir / ".settings.json.smoke") << settings.dump(2);
  fs::rename(dir / ".settings.json.smoke", dir / "settings.json");
}

bool take_screenshot(const fs::path& file) {
  const std::string shot = "import -window root '" + file.string() + "'";
  return check(std::system(shot.c_str()) == 0, "screenshot " + file.string());
}

// The page's drag regions against the host's window move. The page asks for the move on a press in a drag region
// and the request reaches the host after the page's handler ran: a quick click (press and release back to back,
// as a touchpad tap sends them) must not leave the window following the pointer; a press held, moved and
// released moves it by the pointer's travel. No window manager runs here: GTK moves the window itself.
void drag_region_checks(X& x, Window w, Page& page) {
  // A point of the title bar that is a drag region and no control, in the page's coordinates.
  const auto point = nlohmann::json::parse(
      page.eval("const bar = document.querySelector('[data-wexo-drag-region]'); if (!bar) return 'null';"
                "const r = bar.getBoundingClientRect(); const x = Math.round(r.left + 40), y = Math.round(r.top + r.height / 2);"
                "const hit = document.elementFromPoint(x, y);"
                "const ok = hit && hit.closest('[data-wexo-drag-region]') && !hit.closest('button, input, select, textarea, a, [role=\"button\"]');"
                "window.__presses = 0; addEventListener('mousedown', () => window.__presses++, true);"
                "return ok ? JSON.stringify([x, y]) : 'null';")
          .value_or("null"),
      nullptr, false);
  if (!check(point.is_array(), "the page has a drag region in its title bar")) return;
  const int px = point[0], py = point[1];
  Display* dpy = x.display();
  const auto pointer_to = [&](int to_x, int to_y) {
    XTestFakeMotionEvent(dpy, -1, to_x, to_y, CurrentTime);
    XFlush(dpy);
  };
  const auto button = [&](bool down) {
    XTestFakeButtonEvent(dpy, 1, down ? True : False, CurrentTime);
    XFlush(dpy);
  };
  // The page's answer comes after the move request its handler sent: both travel the same channel.
  const auto page_saw_presses = [&](int n) { return page.wait_until("window.__presses === " + std::to_string(n), 5s); };
  const auto at = [](std::pair<int, int> p) { return std::to_string(p.first) + ", " + std::to_string(p.second); };

  const auto before = x.origin(w);
  pointer_to(before.first + px, before.second + py);
  button(true);
  button(false);
  check(page_saw_presses(1), "the page saw the quick click on its title bar");
  std::this_thread::sleep_for(200ms);
  pointer_to(before.first + px + 50, before.second + py + 30);
  std::this_thread::sleep_for(300ms);
  pointer_to(before.first + px + 150, before.second + py + 130);
  std::this_thread::sleep_for(300ms);
  const auto after_click = x.origin(w);
  check(after_click == before, "after a quick click on the title bar the window does not follow the pointer (at " +
                                   at(before) + ", then " + at(after_click) + ")");

  const auto start = x.origin(w);
  pointer_to(start.first + px, start.second + py);
  button(true);
  check(page_saw_presses(2), "the page saw the press on its title bar");
  for (int step = 1; step <= 6; ++step) {
    std::this_thread::sleep_for(50ms);
    pointer_to(start.first + px + 10 * step, start.second + py + 8 * step);
  }
  std::this_thread::sleep_for(200ms);
  button(false);
  const std::pair<int, int> moved{start.first + 60, start.second + 48};
  check(wait_for([&] { return x.origin(w) == moved; }, 2s, 50ms),
        "a press held, moved and released moves the window by 60, 48 (from " + at(start) + " to " + at(x.origin(w)) +
            ")");
  pointer_to(moved.first + px + 100, moved.second + py + 100);
  std::this_thread::sleep_for(300ms);
  check(x.origin(w) == moved, "the window stays once the button is up (at " + at(x.origin(w)) + ")");
}

// The fit on a screen lower than the window's default height: 400 x (screen height - 24), centred.
int small_screen(const fs::path& exe, const fs::path& screenshot) {
  const fs::path root = fresh_user("wexo-smoke-small");
  X x;
  if (!x.ok()) {
    std::cerr << "no X display\n";
    return 2;
  }
  const fs::path log = root / "wexo.log";
  Child program{start({exe.string()}, log)};
  check(wait_for([&] { return read_file(log).find("Window main shown") != std::string::npos; }, 20s),
        "the page shows the window");
  const Window w = x.find(program.pid);
  const auto [screen_width, screen_height] = x.screen_size();
  const int width = 400, height = screen_height - 24;
  const std::pair<int, int> size{width, height};
  const std::pair<int, int> origin{(screen_width - width) / 2, (screen_height - height) / 2};
  const bool fitted = wait_for([&] { return x.size(w) == size && x.origin(w) == origin; }, 5s, 50ms);
  const auto [got_width, got_height] = x.size(w);
  const auto [got_x, got_y] = x.origin(w);
  std::cout << "info  screen " << screen_width << " x " << screen_height << ", window " << got_width << " x "
            << got_height << " at " << got_x << ", " << got_y << std::endl;
  check(fitted, "the window is fitted to " + std::to_string(width) + " x " + std::to_string(height) +
                    " and centred at " + std::to_string(origin.first) + ", " + std::to_string(origin.second));
  std::this_thread::sleep_for(500ms);
  take_screenshot(screenshot);
  check(program.stop(SIGTERM, 15s) == 0, "SIGTERM ends the program with code 0");
  if (failures) {
    std::cout << "---- wexo.log\n" << read_file(log) << "kept " << root << std::endl;
    return 1;
  }
  fs::remove_all(root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool small = argc == 4 && std::string(argv[3]) == "small-screen";
  if (argc != 3 && !small) {
    std::cerr << "usage: wexo_smoke <wexo> <screenshot.png> [small-screen]\n";
    return 2;
  }
  const fs::path exe = fs::absolute(argv[1]);
  const fs::path screenshot = fs::absolute(argv[2]);
  if (small) return small_screen(exe, screenshot);

  const fs::path root = fresh_user("wexo-smoke");
  setenv("WEXO_TEST_PROBE", (root / "probe.json").c_str(), 1);
  setenv("WEXO_TEST_EVAL_DIR", (root / "eval").c_str(), 1);
  Page page(root / "eval");

  X x;
  if (!x.ok()) {
    std::cerr << "no X display\n";
    return 2;
  }
  const fs::path log = root / "wexo.log";

  // 1. Start: the window is mapped transparent first, then the page shows it.
  const auto t0 = Clock::now();
  const pid_t pid = start({exe.string()}, log);
  Window w = 0;
  long opacity_at_map = -2;
  bool skip_taskbar_at_map = false;
  bool shown_at_map = true;
  wait_for(
      [&] {
        w = x.find(pid);
        if (!w || !x.viewable(w)) return false;
        shown_at_map = read_file(log).find("Window main shown") != std::string::npos;
        opacity_at_map = x.cardinal(w, "_NET_WM_WINDOW_OPACITY");
        skip_taskbar_at_map = x.has_atom(w, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR");
        return true;
      },
      20s);
  check(w != 0, "the program maps its window");
  if (!shown_at_map) {
    check(opacity_at_map == 0 && skip_taskbar_at_map,
          "before the page shows it, the window is mapped with opacity 0 and out of the taskbar");
  } else {
    std::cout << "info  the window was shown before the driver saw it mapped" << std::endl;
  }
  const bool shown = wait_for([&] { return read_file(log).find("Window main shown") != std::string::npos; }, 20s);
  const auto shown_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  check(shown, "the page shows the window");
  check(wait_for([&] { return x.viewable(w) && x.cardinal(w, "_NET_WM_WINDOW_OPACITY") == -1; }, 2s),
        "the shown window is opaque and mapped");
  std::cout << "info  process start to window shown: " << shown_ms << " ms" << std::endl;
  check(x.cardinal(w, "_NET_WM_ICON") == 32, "the window carries the 32 x 32 icon");

  // 2. The page answers through the real bridge.
  const bool probed = wait_for([&] { return fs::exists(root / "probe.json"); }, 30s);
  check(probed, "the page's probe finished");
  const auto probe = nlohmann::json::parse(read_file(root / "probe.json"), nullptr, false);
  std::cout << "info  probe: " << probe.dump() << std::endl;
  const auto first = probe.value("first", nlohmann::json());
  check(first.is_object() && first.value("ok", false) && first["error"].is_null() &&
            first["data"].value("closeToTray", false) && first["data"].value("proxyMode", "") == "split",
        "settings:get through the bridge returns the settings");
  check(probe.value("refusedSetSize", "").find("not found") != std::string::npos, "an unknown command is refused");
  check(probe.value("refusedHttpUrl", "").find("Not allowed") != std::string::npos, "open_url refuses http");
  check(probe.value("refusedFileUrl", "").find("Not allowed") != std::string::npos, "open_url refuses file:");
  check(probe.value("eventReceived", false), "an event from the backend reaches the page's listener");
  check(probe.value("darkAfterDark", false) && !probe.value("darkAfterLight", true),
        "set_theme switches the page's colour scheme");
  const auto violations = probe.value("violations", nlohmann::json::array());
  const auto violated = [&](const char* directive) {
    return std::find(violations.begin(), violations.end(), directive) != violations.end();
  };
  check(probe.value("inlineScriptBlocked", false) && probe.value("fetchBlocked", false) &&
            (violated("script-src") || violated("script-src-elem")) && violated("connect-src"),
        "the page's policy blocks inline scripts and network requests");
  check(probe.value("openRefused", false) && probe.value("stayedOnOwnPage", false),
        "new windows and navigation off the program's page are refused");
  if (probe.contains("medianMs")) {
    std::cout << "info  settings:get round trip from the page: median " << probe["medianMs"] << " ms, mean "
              << probe["meanMs"] << " ms" << std::endl;
  }
  std::this_thread::sleep_for(300ms);
  const long pss_kb = tree_pss_kb(pid);
  std::cout << "info  memory (PSS) of the program and its web processes: " << pss_kb / 1024 << " MB" << std::endl;

  // No VPN service runs here: its status read fails, and the page still leaves the loading view for onboarding
  // (no key is stored), not for the start-up error page. The host's stand-in page has no routes.
  const std::string where =
      "if (document.getElementById('state')) return 'stand-in';"
      "const alert = document.querySelector('main.startup-page[role=\"alert\"]');"
      "if (alert) return 'start-up error page: ' + alert.innerText;"
      "const content = document.querySelector('.app-window-content');"
      "return content ? String(content.dataset.route) : 'no content';";
  std::string route;
  wait_for(
      [&] {
        route = page.eval(where, 5s).value_or("no answer");
        return route != "loading" && route != "no content" && route != "no answer";
      },
      30s, 100ms);
  if (route == "stand-in") {
    std::cout << "info  the stand-in page is embedded: no route to check" << std::endl;
  } else {
    check(route == "onboarding", "with no VPN service the page opens on onboarding (got " + route + ")");
  }
  take_screenshot(screenshot);

  // 2a. A quick click on the title bar moves nothing; a drag moves the window.
  if (route == "onboarding") drag_region_checks(x, w, page);

  // 2b. A page whose web process ends comes back: killed twice in a row, it is loaded again at once, then after
  // the back-off's first wait; the window stays shown and the reloaded page answers and gets events.
  const std::string reloading = "loading its page again in ";
  for (int round = 1; round <= 2; ++round) {
    const auto web = web_processes(pid);
    if (!check(web.size() == 1, "the program runs one web process")) break;
    kill(web[0], SIGKILL);
    const auto killed_at = Clock::now();
    check(wait_for([&] { return count_of(read_file(log), reloading) == round; }, 10s),
          "the host noticed the end of its web process, once (round " + std::to_string(round) + ")");
    std::string back;
    wait_for(
        [&] {
          back = page.eval(where, 2s).value_or("no answer");
          return back == route;
        },
        30s, 100ms);
    const auto back_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed_at).count();
    check(back == route, "the page is back on " + route + " (got " + back + ")");
    std::cout << "info  page back " << back_ms << " ms after its web process was killed" << std::endl;
    const auto now = web_processes(pid);
    check(now.size() == 1 && now[0] != web[0], "a new web process runs the page");
  }
  check(read_file(log).find(reloading + "0 ms") != std::string::npos &&
            read_file(log).find(reloading + "1000 ms") != std::string::npos,
        "the first loss reloads at once, the next one after 1 s");
  check(x.viewable(w) && x.cardinal(w, "_NET_WM_WINDOW_OPACITY") == -1, "the window is still shown");
  const auto events = page.eval(
      "const host = window.__WEXO_HOST__; let n = 0;"
      "const unlisten = await host.listen('settings:onChange', () => n++);"
      "const get = await host.invoke('ipc_invoke', {request: {channel: 'settings:get', payload: null}});"
      "await host.invoke('ipc_invoke', {request: {channel: 'settings:set', payload: get.data}});"
      "for (let i = 0; i < 100 && n === 0; i++) await new Promise((r) => setTimeout(r, 20));"
      "await new Promise((r) => setTimeout(r, 200)); await unlisten(); return String(n);");
  check(events == "1", "an event reaches the reloaded page's listener once (got " + events.value_or("no answer") + ")");

  // 3. There is no tray host here, so no tray icon to reopen the window from: a close with closeToTray on (the
  // default) minimizes the window instead of hiding it (no window manager here carries that out, so it stays
  // on screen); the program runs on. The hide to the tray is checked with a tray host (tests/tray/host).
  x.watch_root();
  x.close(w);
  check(x.minimize_requested(w, 5s), "without a tray icon a close asks to minimize the window");
  check(x.viewable(w), "without a tray icon a close does not hide the window");
  check(wait_exit(pid, 300ms) == -1, "the program runs on after the close");

  // 4. A second start on the same data folder shows the first instance's window and ends, though it reaches the
  // folder another way: no XDG_RUNTIME_DIR nor XDG_DATA_HOME, and a HOME whose ~/.local/share links to it.
  pid_t second = -1;
  {
    const fs::path other_home = root / "other-home";
    fs::create_directories(other_home / ".local");
    fs::create_directory_symlink(root / "data", other_home / ".local" / "share");
    wexo::testing::ScopedEnv env;
    env.unset("XDG_RUNTIME_DIR");
    env.unset("XDG_DATA_HOME");
    env.set("HOME", other_home.string());
    second = start({exe.string()}, root / "second.log");
  }
  check(wait_exit(second, 10s) == 0, "the second start, in another environment, ends with code 0");
  check(wait_for([&] { return x.viewable(w); }, 5s), "the second start showed the first window");
  check(read_file(log).find("A second start asked to show the window") != std::string::npos,
        "the first instance heard the second start");

  // 5. With closeToTray off a close ends the program through the exit path, once.
  write_settings(root / "data", false);
  x.close(w);
  const int code = wait_exit(pid, 15s);
  check(code == 0, "a close with closeToTray off ends the program with code 0 (got " + std::to_string(code) + ")");
  check(count_of(read_file(log), "Exit path: removing the tray icon") == 1, "the exit path ran once");

  // 6. SIGTERM takes the same exit path.
  const fs::path log2 = root / "wexo2.log";
  const pid_t third = start({exe.string()}, log2);
  // Its web process is killed as soon as it runs, before the page could show the window: the reloaded page does.
  // Not before it has started its threads: WebKit ends the program when a web process dies within its launch.
  std::vector<pid_t> early;
  wait_for([&] { return !(early = web_processes(third)).empty() && thread_count(early[0]) >= 3; }, 20s, 2ms);
  const bool shown_before_kill = read_file(log2).find("Window main shown") != std::string::npos;
  if (!early.empty()) kill(early[0], SIGKILL);
  check(!early.empty(), "a new start runs a web process");
  if (shown_before_kill) std::cout << "info  the window was shown before its web process was killed" << std::endl;
  check(wait_for([&] { return read_file(log2).find("Window main shown") != std::string::npos; }, 20s),
        "a new start shows its window");
  check(count_of(read_file(log2), reloading + "0 ms") == 1, "the killed page of the new start was loaded again");
  const auto term_at = Clock::now();
  kill(third, SIGTERM);
  const int term_code = wait_exit(third, 15s);
  const auto quit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - term_at).count();
  std::cout << "info    quit after SIGTERM took " << quit_ms << " ms" << std::endl;
  check(term_code == 0, "SIGTERM ends the program with code 0 (got " + std::to_string(term_code) + ")");
  // No VPN service runs here: the stop on the way out must not poll it while the window hangs.
  check(quit_ms < 1500, "with no VPN service the quit ends within 1.5 s (took " + std::to_string(quit_ms) + " ms)");
  check(count_of(read_file(log2), "Exit path: removing the tray icon") == 1, "SIGTERM ran the exit path once");

  for (pid_t p : {pid, second, third}) {
    if (wait_exit(p, 0ms) == -1) kill(p, SIGKILL);
  }
  if (failures) {
    std::cout << "---- wexo.log\n" << read_file(log) << "---- wexo2.log\n" << read_file(log2);
    std::cout << "kept " << root << std::endl;
    return 1;
  }
  fs::remove_all(root);
  return 0;
}
