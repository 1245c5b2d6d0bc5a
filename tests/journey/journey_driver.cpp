// A new user's first run of the real program under an X server (run-journey provides one), against the fake
// peers (wexo_journey_peers), with its own HOME and XDG folders: the page shows onboarding, a key typed into
// the field with xdotool and Return held down bring the home screen (account fetched, core downloaded and
// installed through the privileged service) and nothing more; Return held on the dial connects, held again
// disconnects, each once although the X server repeats the key meanwhile; Return on the title bar's Close hides
// the window before the key's release, and once the tray shows it again a single Return on the dial connects
// (WebKitGTK marks that press as a repeat, the release having gone elsewhere); with the account service slow, a
// click disconnects and SIGTERM ends the program through the exit path (which stops the core), each within 1.5 s
// while a node refresh waits for the service. A second run cannot open the stored key (its protection key is
// gone): the key form says so, and the key typed again brings the home screen. A third run has no cached
// account and a slow account service: while the page waits for its refresh, the tray's Enable connects, and
// home shows the dial connected, the tray Disable. A fourth run has the account service down (offline, or
// where it is blocked): the cached account and the installed core bring the home screen, and the dial connects.
// The page is read through the host's test-build eval hook (WEXO_TEST_EVAL_DIR); clicks go to the X server at
// once (XTEST), and the disconnects are timed on the page's clock from the moment it saw the click. The peers
// listen on ports of their own, so two journeys can run at once. run-journey gives the driver a session bus of
// its own, where the fake tray host it starts takes the program's tray icon.
// Usage: wexo_journey <wexo_journey_peers> <wexo> <fake_tray_host> <screenshot folder>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/journey_run.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using namespace wexo::driver;

constexpr const char* kKey = "journey-key-5c81f2";

bool run(const std::string& command) {
  const int rc = std::system(command.c_str());
  if (rc != 0) std::cout << "info  `" << command << "` returned " << rc << std::endl;
  return rc == 0;
}

bool screenshot(Window w, const fs::path& file) {
  std::ostringstream id;
  id << "0x" << std::hex << w;
  return run("import -window " + id.str() + " '" + file.string() + "'");
}

// Records the key events that reach the page's listeners (from a listener added after the page's own); the
// record starts empty.
bool record_keys(Page& page) {
  return page.eval(R"(
    if (!window.__keys) {
      const keys = window.__keys = [];
      for (const type of ['keydown', 'keyup']) {
        addEventListener(type, e => keys.push({ type, key: e.key, repeat: e.repeat }), true);
      }
    }
    window.__keys.length = 0;
    return 'ok';)") == "ok";
}

struct KeysSeen {
  int downs = 0;     // key-downs that reached the page's listeners
  int flagged = 0;   // of them, those marked as repeats
  int ups = 0;
};

// What the page's listeners saw of `key` since record_keys.
KeysSeen keys_seen(Page& page, const std::string& key) {
  const auto text = page.eval("return JSON.stringify(window.__keys ?? []);", 5s);
  const auto list = json::parse(text.value_or("[]"), nullptr, false);
  KeysSeen seen;
  if (!list.is_array()) return seen;
  for (const auto& e : list) {
    if (e.value("key", "") != key) continue;
    if (e.value("type", "") == "keyup") {
      ++seen.ups;
    } else {
      ++seen.downs;
      if (e.value("repeat", false)) ++seen.flagged;
    }
  }
  return seen;
}

std::string describe(const KeysSeen& k) {
  return std::to_string(k.downs) + " key-downs (" + std::to_string(k.flagged) + " marked as repeats), " +
         std::to_string(k.ups) + " key-ups";
}

// Holds `keysym` down with the X server's own repeat until `until` holds on the page, then `more` on top, and
// lets it go. False when `until` never held.
bool hold_key(Page& page, const std::string& keysym, const std::string& until, std::chrono::milliseconds more) {
  run("xdotool keydown " + keysym);
  const bool reached = page.wait_until(until, 60s);
  std::this_thread::sleep_for(more);
  run("xdotool keyup " + keysym);
  return reached;
}

std::string random_secret() {
  std::random_device rd;
  std::ostringstream out;
  for (int i = 0; i < 4; ++i) out << std::hex << rd();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: wexo_journey <wexo_journey_peers> <wexo> <fake_tray_host> <screenshot folder>\n";
    return 2;
  }
  const fs::path peers_exe = fs::absolute(argv[1]);
  const fs::path exe = fs::absolute(argv[2]);
  const fs::path tray_host_exe = fs::absolute(argv[3]);
  const fs::path shots = fs::absolute(argv[4]);
  // The fresh user's environment has no session bus; the tray host and the program share run-journey's.
  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  if (bus.empty()) {
    std::cerr << "no session bus (run-journey provides one)\n";
    return 2;
  }

  const fs::path root = fresh_user("wexo-journey");
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  setenv("WEXO_WINDOWS_SERVICE_CONTROL_SECRET", random_secret().c_str(), 1);
  for (const char* var : {"WEXO_WINDOWS_SERVICE_NAME", "WEXO_WINDOWS_SERVICE_CONTROL_HOST",
                          "WEXO_WINDOWS_SERVICE_CONTROL_PORT", "WEXO_WINDOWS_SERVICE_REQUEST_TIMEOUT_MS",
                          "WEXO_WINDOWS_SERVICE_STOP_TIMEOUT_MS", "WEXO_TEST_PROBE"}) {
    unsetenv(var);
  }
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);

  X x;
  if (!x.ok()) {
    std::cerr << "no X display\n";
    return 2;
  }
  const fs::path log = root / "wexo.log";
  const fs::path peers_log = root / "peers.log";
  const fs::path tray_host_log = root / "tray-host.log";
  JourneyPeers peers;

  const auto finish = [&] {
    if (failures) {
      std::cout << "---- peers.log\n" << read_file(peers_log) << "---- seen.json\n" << read_file(peers.seen) << "\n";
      std::cout << "---- tray-host.log\n" << read_file(tray_host_log);
      std::cout << "---- wexo.log\n" << read_file(log) << "kept " << root << std::endl;
      return 1;
    }
    fs::remove_all(root);
    return 0;
  };

  // 1. The peers and the tray host, then the program pointed at them.
  if (!check(peers.start(peers_exe, root, "peers", {}), "the fake peers listen")) return finish();
  Child tray_host{start({tray_host_exe.string()}, tray_host_log)};
  if (!check(wait_for([&] { return read_file(tray_host_log).find("READY") != std::string::npos; }, 10s),
             "the fake tray host is up")) {
    return finish();
  }
  const fs::path seen = peers.seen;
  setenv("WEXO_TEST_EVAL_DIR", (root / "eval").c_str(), 1);
  // The runs of the program open the same protected key (test builds otherwise keep one per process).
  setenv("WEXO_TEST_PROTECTION_DIR", (root / "protection").c_str(), 1);
  Page page(root / "eval");

  Child wexo{start({exe.string()}, log)};
  check(wait_for([&] { return read_file(log).find("Window main shown") != std::string::npos; }, 30s),
        "the page shows the window");
  Window w = 0;
  wait_for([&] { return (w = x.find(wexo.pid)) != 0; }, 5s);
  if (!check(w != 0, "the program's window is on the screen")) return finish();
  const TrayIcon tray = wait_tray_icon(tray_host_log, 0, 20s);
  check(!tray.sender.empty(), "the tray icon registers with the tray host");

  // 2. A fresh user sees onboarding; the key is typed into the field and sent with Enter.
  if (!check(page.wait_until("!!document.querySelector('[data-screen=\"onboarding\"]')", 30s),
             "a fresh user sees the onboarding screen")) {
    return finish();
  }
  std::this_thread::sleep_for(300ms);  // the page focuses the field itself a moment after it appears
  check(screenshot(w, shots / "journey-onboarding.png"), "screenshot " + (shots / "journey-onboarding.png").string());
  check(click(x, w, page, "#onboarding-key"), "clicked the key field");
  run(std::string("xdotool type --delay 25 '") + kKey + "'");
  check(page.wait_until("document.querySelector('#onboarding-key').value === '" + std::string(kKey) + "'", 10s),
        "the typed key is in the field");

  // 3. Home: the account is fetched, the core downloaded and installed through the service. Return is held
  // until home has shown for 0.9 s: the key's repeats go on after the key form's press, while home's dial
  // has the focus, and must press nothing there.
  const auto dial_is = [&](const char* state) {
    return "document.querySelector('.connection-dial-wrap')?.dataset.state === '" + std::string(state) + "'";
  };
  // Once a press's action is over: the dial is neither connecting nor busy.
  const auto dial_settles = [&] {
    return page.wait_until("(d => !!d && d.getAttribute('aria-disabled') !== 'true')(document.querySelector("
                           "'.connection-dial')) && !(" + dial_is("connecting") + ")",
                           30s);
  };
  const auto starts_stops = [&] {
    const auto now = read_json(seen);
    return std::to_string(now.value("starts", 0)) + " starts, " + std::to_string(now.value("stops", 0)) + " stops";
  };
  check(record_keys(page), "the page records the key events");
  const bool home = hold_key(page, "Return", "!!document.querySelector('[data-screen=\"home\"]')", 900ms);
  check(home, "the home screen follows the key");
  std::cout << "info  Return held through the key form into home: " << describe(keys_seen(page, "Enter"))
            << " reached the page's listeners" << std::endl;
  if (home) {
    dial_settles();
    check(page.wait_until(dial_is("disconnected"), 1s) && starts_stops() == "0 starts, 0 stops",
          "the key form's held Return pressed nothing on home (" + starts_stops() + ")");
  }
  check(page.attribute("[data-route]", "data-route") == "home", "the route mark says home");
  const auto node_card = page.text(".node-summary");
  std::cout << "info  node card: " << json(node_card).dump() << std::endl;
  const auto config = read_json(root / "data" / "app.wexo.client" / "config.json");
  check(config.is_object() && config.contains("accountKeyProtected") && !config.contains("accountKey") &&
            read_file(root / "data" / "app.wexo.client" / "config.json").find(kKey) == std::string::npos,
        "the key is stored protected, never in clear");
  check(fs::exists(root / "data" / "app.wexo.client" / "account-cache.json"), "the account is cached");
  const auto seen_home = read_json(seen);
  check(seen_home.contains("installed") && fs::exists(seen_home.value("installed", "")),
        "the core was installed through the service under ProgramData");
  if (home) {
    std::this_thread::sleep_for(500ms);
    check(screenshot(w, shots / "journey-home.png"), "screenshot " + (shots / "journey-home.png").string());
  }

  // 4. The key form's Enter left the focus on home's dial: Return held connects once, and the dial keeps the
  // focus while it connects, so the next press can disconnect. The service starts a core from the program's
  // config.yaml.
  if (home) {
    const std::string dial_focused = "document.activeElement === document.querySelector('.connection-dial')";
    check(page.wait_until(dial_focused, 5s), "home gives the focus to the dial");
    // The X server does repeat a held key (a letter, which presses nothing on the dial).
    record_keys(page);
    run("xdotool keydown x");
    std::this_thread::sleep_for(1200ms);
    run("xdotool keyup x");
    const auto letter = keys_seen(page, "x");
    check(letter.downs > 1, "the X server repeats a held key: " + describe(letter));
    record_keys(page);
    check(hold_key(page, "Return", dial_is("connected"), 900ms), "Return held on the dial connects");
    std::cout << "info  Return held on the dial: " << describe(keys_seen(page, "Enter"))
              << " reached the page's listeners" << std::endl;
    check(page.wait_until(dial_focused, 1s), "the dial kept the focus while it connected");
    dial_settles();
    check(page.wait_until(dial_is("connected"), 1s) && starts_stops() == "1 starts, 0 stops",
          "Return held 0.9 s past the connect connected once (" + starts_stops() + ")");
    const auto seen_connected = read_json(seen);
    check(seen_connected.value("coreRunning", false) && seen_connected.value("proxyCount", 0) == 3,
          "the service runs a core from a configuration with the account's three nodes");
    // The statistics card takes its totals from the core: 4 200 000 bytes up, 73 000 000 down.
    const bool traffic = page.wait_until(
        "(t => t.includes('4.01 MB') && t.includes('69.6 MB'))(document.querySelector('.stats-card')?.innerText ?? '')",
        10s);
    std::cout << "info  statistics: " << json(page.text(".stats-card")).dump() << std::endl;
    check(traffic, "the statistics show the core's traffic");
    check(screenshot(w, shots / "journey-connected.png"), "screenshot " + (shots / "journey-connected.png").string());
    check(hold_key(page, "Return", dial_is("disconnected"), 900ms), "Return held on the dial disconnects");
    dial_settles();
    check(page.wait_until(dial_is("disconnected"), 1s) && starts_stops() == "1 starts, 1 stops",
          "Return held 0.9 s past the disconnect disconnected once (" + starts_stops() + ")");

    // Return on the title bar's Close hides the window on its key-down; the key is let go only once the
    // window is gone, so its release goes elsewhere. Shown again from the tray, one Return on the dial connects.
    check(page.eval("document.querySelector('.window-control-close').focus(); return 'ok';") == "ok",
          "the title bar's Close takes the focus");
    record_keys(page);
    run("xdotool keydown Return");
    const bool hidden = wait_for([&] { return !x.viewable(w); }, 10s);
    run("xdotool keyup Return");
    check(hidden, "Return on the title bar's Close hides the window");
    const auto on_close = keys_seen(page, "Enter");
    check(on_close.downs == 1 && on_close.ups == 0, "the page saw Return go down on Close and never come up: " +
                                                        describe(on_close));
    tray_host_call(tray_host_exe, "click", tray, "Show Main Window");
    check(wait_for([&] { return x.viewable(w); }, 10s), "the tray's Show Main Window shows the window again");
    check(page.wait_until("document.hasFocus()", 5s), "the page has the focus again");
    check(page.eval("document.querySelector('.connection-dial').focus(); return 'ok';") == "ok" &&
              page.wait_until(dial_focused, 1s),
          "the dial takes the focus");
    record_keys(page);
    run("xdotool key Return");
    check(page.wait_until(dial_is("connected"), 10s), "one Return on the dial, back from the tray, connects");
    std::cout << "info  Return on the dial back from the tray: " << describe(keys_seen(page, "Enter"))
              << " reached the page's listeners" << std::endl;
    dial_settles();
    check(page.wait_until(dial_is("connected"), 1s) && starts_stops() == "2 starts, 1 stops",
          "the first Return after the window came back connected once (" + starts_stops() + ")");
    run("xdotool key Return");
    check(page.wait_until(dial_is("disconnected"), 30s), "the next Return disconnects");
    dial_settles();
    check(starts_stops() == "2 starts, 2 stops", "the next Return disconnected once (" + starts_stops() + ")");
    check(click(x, w, page, ".connection-dial"), "clicked the dial to connect again");
    check(page.wait_until(dial_is("connected"), 30s), "the dial shows connected again");
  }

  // 5. A disconnect and a quit while a node refresh waits for a slow account service (it answers after 10 s)
  // take no longer than without one: the window answers meanwhile, and the stop is not held up. The plain
  // disconnect, timed first in the same run, is the floor on this machine.
  const auto ms_since = [](Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  };
  // Milliseconds on the page's clock from the page seeing the click on the dial to the dial showing
  // "disconnected" (the peers note the core's stop on the same clock); none when the disconnect failed.
  PageRecord record(page);
  const auto timed_disconnect = [&](const char* what) -> std::optional<long> {
    if (!check(record.install(), "the page records clicks and states")) return std::nullopt;
    const auto clicks = record.clicks();
    check(click(x, w, page, ".connection-dial"), std::string("clicked the dial to disconnect ") + what);
    const bool off = page.wait_until(dial_is("disconnected"), 30s);
    const auto clicked = record.click_at(clicks);
    const auto shown = clicked ? record.state_at("connection-dial-wrap", "disconnected", *clicked) : std::nullopt;
    const auto stopped = read_json(seen).value("lastStopAt", std::int64_t{-1});
    if (!check(off && clicked && shown && stopped >= *clicked, std::string("the disconnect ") + what + " stopped the core")) {
      return std::nullopt;
    }
    const long off_ms = static_cast<long>(*shown - *clicked);
    std::cout << "info  disconnect " << what << ": core stopped " << stopped - *clicked << " ms and dial off "
              << off_ms << " ms after the page saw the click" << std::endl;
    check(off_ms < 2000, std::string("the disconnect ") + what + " shows within 2 s of the click (" +
                             std::to_string(off_ms) + " ms)");
    return off_ms;
  };
  const auto slow_refresh_in_flight = [&] {
    const int before = read_json(seen).value("slowInfoRequests", 0);
    // The button takes no click while an earlier refresh is still under way.
    page.wait_until("!document.querySelector('button[aria-label=\"Refresh\"]')?.classList.contains('is-loading')",
                    30s);
    check(click(x, w, page, "button[aria-label=\"Refresh\"]"), "clicked the refresh button");
    return wait_for([&] { return read_json(seen).value("slowInfoRequests", 0) > before; }, 30s);
  };
  const auto reconnect = [&] {
    check(click(x, w, page, ".connection-dial"), "clicked the dial to connect again");
    check(page.wait_until(dial_is("connected"), 30s), "the dial shows connected again");
  };
  if (home) {
    const auto plain_ms = timed_disconnect("without a refresh");
    reconnect();
    kill(peers.child.pid, SIGUSR2);
    check(wait_for([&] { return read_json(seen).value("slowInfo", false); }, 10s),
          "the account service turns slow");
    if (check(slow_refresh_in_flight(), "a node refresh waits for the slow account service")) {
      const auto pong_at = Clock::now();
      const bool answered = page.eval("return 'pong';", 5s) == "pong";
      const auto pong_ms = ms_since(pong_at);
      check(answered && pong_ms < 1500,
            "the window answers while the refresh waits (" + std::to_string(pong_ms) + " ms)");
      const auto slow_ms = timed_disconnect("with a refresh in flight");
      check(plain_ms && slow_ms && *slow_ms < *plain_ms + 1500,
            "a refresh in flight adds less than 1.5 s to the disconnect (" + std::to_string(slow_ms.value_or(-1)) +
                " ms against " + std::to_string(plain_ms.value_or(-1)) + " ms)");
      reconnect();
      check(slow_refresh_in_flight(), "another node refresh waits for the slow account service");
    }
  }

  // 6. SIGTERM: the exit path stops the core and the program ends.
  const auto term_at = Clock::now();
  const int code = wexo.stop(SIGTERM, 20s);
  const auto quit_ms = ms_since(term_at);
  std::cout << "info  quit with a refresh in flight took " << quit_ms << " ms" << std::endl;
  check(quit_ms < 1500, "the quit ends within 1.5 s although a refresh waits (" + std::to_string(quit_ms) + " ms)");
  if (home) {
    kill(peers.child.pid, SIGUSR2);
    check(wait_for([&] { return !read_json(seen).value("slowInfo", true); }, 10s),
          "the account service answers at once again");
  }
  check(code == 0, "SIGTERM ends the program with code 0 (got " + std::to_string(code) + ")");
  check(count_of(read_file(log), "Exit path: removing the tray icon") == 1, "the exit path ran once");
  if (home) {
    const auto stopped = read_json(seen);
    check(!stopped.value("coreRunning", true), "the exit path stopped the core");
    const auto selections = stopped.value("selections", json::array());
    check(std::find(selections.begin(), selections.end(), "PROXY=Tokyo 1") != selections.end(),
          "the core was told to use the node on the card");
  }

  // Starts the program again and waits for its window.
  const auto start_again = [&](const fs::path& run_log, Child& child) {
    child.pid = start({exe.string()}, run_log);
    check(wait_for([&] { return read_file(run_log).find("Window main shown") != std::string::npos; }, 30s),
          "the page shows the window again");
    Window found = 0;
    wait_for([&] { return (found = x.find(child.pid)) != 0; }, 5s);
    return found;
  };

  // 6. The stored key cannot be opened: the key form says so, and the key typed again leads home.
  bool rekeyed = false;
  if (home) {
    setenv("WEXO_TEST_PROTECTION_DIR", (root / "protection-2").c_str(), 1);
    const fs::path rekey_log = root / "wexo-rekey.log";
    Child rekey;
    const Window w1 = start_again(rekey_log, rekey);
    const bool asked = page.wait_until(
        "(document.querySelector('#onboarding-error')?.textContent ?? '').includes('could not be read')", 60s);
    check(asked, "an unreadable stored key opens the key form with its error");
    if (asked) {
      std::this_thread::sleep_for(300ms);
      check(screenshot(w1, shots / "journey-key-unreadable.png"),
            "screenshot " + (shots / "journey-key-unreadable.png").string());
      check(click(x, w1, page, "#onboarding-key"), "clicked the key field");
      run(std::string("xdotool type --delay 25 '") + kKey + "'");
      run("xdotool key Return");
      rekeyed = page.wait_until("!!document.querySelector('[data-screen=\"home\"]')", 60s);
      check(rekeyed, "the key typed again brings the home screen");
    }
    const int rekey_code = rekey.stop(SIGTERM, 20s);
    check(rekey_code == 0, "SIGTERM ends the second run with code 0 (got " + std::to_string(rekey_code) + ")");
    if (failures) std::cout << "---- wexo-rekey.log\n" << read_file(rekey_log);
  }

  // 7. A returning user whose account is not cached starts the program while the account service is slow: the
  // page waits in the loading view for its refresh, and meanwhile the tray's Enable connects. Home then shows
  // the dial connected, as the tray does, not the status the page read before the connect.
  if (rekeyed) {
    const fs::path tray_log = root / "wexo-tray-connect.log";
    const int slow_before = read_json(seen).value("slowInfoRequests", 0);
    const int starts_before = read_json(seen).value("starts", 0);
    const int registered = tray_registrations(tray_host_log);
    fs::remove(root / "data" / "app.wexo.client" / "account-cache.json");
    kill(peers.child.pid, SIGUSR2);
    check(wait_for([&] { return read_json(seen).value("slowInfo", false); }, 10s), "the account service turns slow");
    const auto started_at = Clock::now();
    Child late;
    const Window w3 = start_again(tray_log, late);
    // Two requests wait: the program's own start-up refresh and the page's, each answered 10 s after it came.
    const bool waiting =
        wait_for([&] { return read_json(seen).value("slowInfoRequests", 0) >= slow_before + 2; }, 30s);
    const auto loading = "document.querySelector('[data-route]')?.dataset.route === 'loading'";
    check(waiting && page.wait_until(loading, 1s), "the page waits for the slow account service in the loading view");
    // New requests are answered at once again: the tray's start gets its account while the two still wait.
    kill(peers.child.pid, SIGUSR2);
    check(wait_for([&] { return !read_json(seen).value("slowInfo", true); }, 10s),
          "the account service answers new requests at once");
    const TrayIcon icon = wait_tray_icon(tray_host_log, registered, 20s);
    check(!icon.sender.empty(), "the tray icon registers with the tray host");
    const fs::path menu_file = root / "tray-menu.txt";
    const auto tray_toggle_reads = [&](const std::string& label) {
      return wait_for([&] {
        tray_host_call(tray_host_exe, "menu", icon, "", menu_file);
        return read_file(menu_file).find("\n0|item|" + label + "|enabled|") != std::string::npos;
      }, 10s);
    };
    check(tray_toggle_reads("Enable"), "the tray offers Enable");
    tray_host_call(tray_host_exe, "click", icon, "Enable");
    const bool core = wait_for([&] {
      const auto now = read_json(seen);
      return now.value("starts", 0) > starts_before && now.value("coreRunning", false);
    }, 10s);
    check(core && page.wait_until(loading, 1s), "the tray's Enable started the core while the page still waits");
    const bool home_late = page.wait_until("!!document.querySelector('[data-screen=\"home\"]')", 30s);
    std::cout << "info  home " << ms_since(started_at) << " ms after the start" << std::endl;
    check(home_late, "the page reaches home once the slow refresh is answered");
    if (home_late) {
      check(page.wait_until(dial_is("connected"), 2s),
            "home shows the dial connected (it shows " + page.attribute(".connection-dial-wrap", "data-state") + ")");
      check(tray_toggle_reads("Disable"), "the tray offers Disable");
      check(screenshot(w3, shots / "journey-tray-connected.png"),
            "screenshot " + (shots / "journey-tray-connected.png").string());
    }
    const int late_code = late.stop(SIGTERM, 20s);
    check(late_code == 0, "SIGTERM ends the third run with code 0 (got " + std::to_string(late_code) + ")");
    check(!read_json(seen).value("coreRunning", true), "the exit path stopped the core");
    if (failures) std::cout << "---- wexo-tray-connect.log\n" << read_file(tray_log);
  }

  // 8. The returning user with the account service down.
  if (rekeyed) {
    kill(peers.child.pid, SIGUSR1);
    check(wait_for([&] { return read_json(seen).value("accountServiceStopped", false); }, 10s),
          "the account service is down");
    const fs::path offline_log = root / "wexo-offline.log";
    Child again;
    const Window w2 = start_again(offline_log, again);
    const bool home_again = page.wait_until("!!document.querySelector('[data-screen=\"home\"]')", 60s);
    check(home_again, "with the account service down a returning user still reaches home");
    if (home_again) {
      // The notice shows for a few seconds from the moment home appears.
      check(page.wait_until("(document.querySelector('.snackbar')?.textContent ?? '').includes('using the installed core')",
                            2s),
            "the snackbar says the installed core is used");
      check(screenshot(w2, shots / "journey-offline-home.png"),
            "screenshot " + (shots / "journey-offline-home.png").string());
      check(read_file(offline_log).find("[runtime] Failed to check the mihomo core") != std::string::npos,
            "the failed core check is logged");
      check(click(x, w2, page, ".connection-dial"), "clicked the dial");
      check(page.wait_until("document.querySelector('.connection-dial-wrap')?.dataset.state === 'connected'", 30s),
            "the dial shows connected with the installed core");
      check(read_json(seen).value("coreRunning", false), "the service runs the core");
      check(screenshot(w2, shots / "journey-offline-connected.png"),
            "screenshot " + (shots / "journey-offline-connected.png").string());
    }
    const int again_code = again.stop(SIGTERM, 20s);
    check(again_code == 0, "SIGTERM ends the fourth run with code 0 (got " + std::to_string(again_code) + ")");
    if (failures) std::cout << "---- wexo-offline.log\n" << read_file(offline_log);
  }

  const int peers_code = peers.child.stop(SIGTERM, 10s);
  check(peers_code == 0, "the fake peers end (got " + std::to_string(peers_code) + ")");
  const auto final_seen = read_json(seen);
  std::cout << "info  the peers saw: " << final_seen.dump() << std::endl;
  const auto actions = final_seen.value("accountActions", json::array());
  const auto asked = [&](const char* action) { return std::find(actions.begin(), actions.end(), action) != actions.end(); };
  check(asked("info") && asked("get_mihomo_core_url"), "the program asked for the account and the core");
  check(final_seen.value("keys", json::array()) == json::array({kKey}), "every account request carried the typed key");
  return finish();
}
