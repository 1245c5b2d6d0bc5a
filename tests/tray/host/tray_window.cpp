// The program's main window as the tray check sees it on the X server.
//   tray_window shown <pid>: waits until the page has shown the window (mapped and opaque); prints SHOWN.
//   tray_window close <pid>: sends the close a window manager sends and prints what the window did within 5 s:
//     HIDDEN, MINIMIZED (it asked the window manager to minimize it; none runs here to carry that out),
//     CLOSED (gone), or VISIBLE.
//   tray_window state <pid>: VIEWABLE, HIDDEN or NONE.
#include <cstring>
#include <iostream>

#include "support/process_driver.hpp"

using namespace wexo::driver;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tray_window shown|close|state <pid>\n";
    return 2;
  }
  const std::string command = argv[1];
  const pid_t pid = static_cast<pid_t>(std::stol(argv[2]));
  X x;
  if (!x.ok()) {
    std::cerr << "no X display\n";
    return 2;
  }
  if (command == "state") {
    const Window w = x.find(pid);
    std::cout << (!w ? "NONE" : x.viewable(w) ? "VIEWABLE" : "HIDDEN") << std::endl;
    return 0;
  }
  Window w = 0;
  const bool shown = wait_for(
      [&] {
        w = x.find(pid);
        return w && x.viewable(w) && x.cardinal(w, "_NET_WM_WINDOW_OPACITY") == -1;
      },
      30s, 50ms);
  if (!shown) {
    std::cerr << "the window was not shown\n";
    return 1;
  }
  if (command == "shown") {
    std::cout << "SHOWN" << std::endl;
    return 0;
  }
  if (command != "close") return 2;
  x.watch_root();
  x.close(w);
  const char* outcome = "VISIBLE";
  wait_for(
      [&] {
        if (x.minimize_requested(w, 0ms)) {
          outcome = "MINIMIZED";
        } else if (!x.find(pid)) {
          outcome = "CLOSED";
        } else if (!x.viewable(w)) {
          outcome = "HIDDEN";
        } else {
          return false;
        }
        return true;
      },
      5s, 20ms);
  std::cout << outcome << std::endl;
  return 0;
}
