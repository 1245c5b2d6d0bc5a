// What the drivers of the real program against the journey's fake peers (tests/journey/fake_peers.cpp) share:
// the peers started and the program's environment pointed at them, pointer clicks the X server gets at once
// (XTEST from this process: nothing waits for a pointer move), and the page's own clock for when it saw a
// click and when an element changed state. Header-only: only the drivers include it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <X11/extensions/XTest.h>
#include <nlohmann/json.hpp>

#include "support/page_eval.hpp"
#include "support/process_driver.hpp"

namespace wexo::driver {

inline nlohmann::json read_json(const fs::path& p) { return nlohmann::json::parse(read_file(p), nullptr, false); }

// The peers of one run; `ready` is what they wrote once they listened. The environment this process hands to
// the programs it starts names their account service, privileged service and CA.
struct JourneyPeers {
  Child child;
  nlohmann::json ready;
  fs::path seen;

  nlohmann::json seen_now() const { return read_json(seen); }

  bool start(const fs::path& exe, const fs::path& dir, const std::string& name, const std::vector<std::string>& extra) {
    const fs::path ready_file = dir / (name + "-ready.json");
    seen = dir / (name + "-seen.json");
    std::vector<std::string> argv{exe.string(), ready_file.string(), seen.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child.pid = wexo::driver::start(argv, dir / (name + ".log"));
    if (!wait_for([&] { return fs::exists(ready_file); }, 40s)) return false;
    ready = read_json(ready_file);
    setenv("WEXO_WINDOWS_SERVICE_CONTROL_ENDPOINT",
           ("http://127.0.0.1:" + std::to_string(ready["servicePort"].get<int>())).c_str(), 1);
    setenv("WEXO_TEST_CA_FILE", ready["caFile"].get<std::string>().c_str(), 1);
    setenv("WEXO_TEST_API_URL", ready["apiUrl"].get<std::string>().c_str(), 1);
    return true;
  }
};

// A primary-button click at a point of the screen, sent as XTEST events and flushed.
inline void click_at(Display* dpy, int x, int y) {
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XFlush(dpy);
}

// A click on the centre of an element of the page, once it is there and enabled (a disabled control drops it,
// and so does a busy one, marked aria-disabled so that it keeps the focus).
inline bool click(X& x, Window w, Page& page, const std::string& selector) {
  const auto target = "document.querySelector(" + nlohmann::json(selector).dump() + ")";
  if (!page.wait_until("(e => !!e && !e.disabled && e.getAttribute('aria-disabled') !== 'true')(" + target + ")", 10s)) return false;
  const auto at = page.centre(selector);
  if (!at) return false;
  const auto [wx, wy] = x.origin(w);
  click_at(x.display(), wx + at->first, wy + at->second);
  return true;
}

// The page's record of what it saw, on its own clock (milliseconds since the epoch): every click, from a
// capture-phase listener, so before any handler of the page; and every change of a `data-state` attribute,
// by element class. Installed once per page; a reloaded page needs it again.
class PageRecord {
 public:
  explicit PageRecord(Page& page) : page_(page) {}

  bool install() {
    return page_.eval(R"(
      if (!window.__journey) {
        const rec = window.__journey = { clicks: [], states: [] };
        addEventListener('click', () => rec.clicks.push(Date.now()), true);
        const last = new Map();
        const look = () => document.querySelectorAll('[data-state]').forEach(e => {
          const key = e.className, state = e.dataset.state;
          if (last.get(key) !== state) { last.set(key, state); rec.states.push({ key, state, at: Date.now() }); }
        });
        new MutationObserver(look).observe(document.documentElement,
          { subtree: true, childList: true, attributes: true, attributeFilter: ['data-state'] });
        look();
      }
      return 'ok';)") == "ok";
  }

  std::size_t clicks() { return static_cast<std::size_t>(std::stoul(page_.eval("return String(window.__journey.clicks.length);").value_or("0"))); }

  // When the page saw click number `index` (from 0), once it has.
  std::optional<std::int64_t> click_at(std::size_t index) {
    return number("const c = window.__journey.clicks; return String(c.length > " + std::to_string(index) + " ? c[" +
                  std::to_string(index) + "] : -1);");
  }

  // When an element whose class contains `cls` first took `state` at or after `since`.
  std::optional<std::int64_t> state_at(const std::string& cls, const std::string& state, std::int64_t since) {
    return number("const s = window.__journey.states.find(s => s.key.split(' ').includes(" + quoted(cls) +
                  ") && s.state === " + quoted(state) + " && s.at >= " + std::to_string(since) +
                  "); return String(s ? s.at : -1);");
  }

 private:
  static std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }
  std::optional<std::int64_t> number(const std::string& script) {
    const auto text = page_.eval(script, 5s);
    if (!text) return std::nullopt;
    const auto value = std::stoll(*text);
    if (value < 0) return std::nullopt;
    return value;
  }

  Page& page_;
};

// Milliseconds since the epoch on this machine's clock, the one the page and the peers read too.
inline std::int64_t epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace wexo::driver
