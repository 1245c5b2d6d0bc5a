// The host's tray icon (the real indicator and the menu libdbusmenu exports) driven from a fake application
// state, so the tray check can watch on the bus what each kind of change sends. Each line on standard input
// changes the state, then rebuilds the tray once:
//   locale <code> | mode <mode> | node <id> | nodes <id>=<name>[,<id>=<name>...] | busy <0|1> | same
// and prints "DONE" (or "FAILED <error>") once the rebuild is applied. Prints "READY" once the icon is created.
// Usage: wexo_tray_menu_probe <tray pictures folder>
#include <cstdio>
#include <sstream>
#include <string>

#include <gtk/gtk.h>

#include "../fake_theme_source.hpp"
#include "host/tray/indicator_icon.hpp"
#include "state/bridge_state.hpp"
#include "support/fake_app.hpp"
#include "tray/tray.hpp"

namespace {

using namespace wexo;

std::vector<state::TrayNode> parse_nodes(const std::string& list) {
  std::vector<state::TrayNode> nodes;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    const auto eq = item.find('=');
    nodes.push_back({item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1), std::nullopt});
  }
  return nodes;
}

bool apply_change(state::BridgeState& state, const std::string& line) {
  std::istringstream in(line);
  std::string what, value;
  in >> what;
  std::getline(in >> std::ws, value);
  if (what == "locale") state.trayLocale.set(value);
  else if (what == "mode") state.trayMode.set(value);
  else if (what == "node") state.traySelectedNodeId.set(value);
  else if (what == "nodes") state.trayNodes.set(parse_nodes(value));
  else if (what == "busy") state.trayToggleBusy.store(value == "1");
  else return what == "same";
  return true;
}

struct Probe {
  testing::FakeApp app;
  tray::Tray* tray = nullptr;
};

gboolean on_line(GIOChannel* channel, GIOCondition, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  gchar* raw = nullptr;
  if (g_io_channel_read_line(channel, &raw, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string line = raw;
  g_free(raw);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  if (!apply_change(probe.app.state(), line)) {
    std::printf("FAILED unknown change: %s\n", line.c_str());
  } else if (auto done = probe.tray->refresh_tray(probe.app); !done) {
    std::printf("FAILED %s\n", done.error().fmt_debug().c_str());
  } else {
    std::printf("DONE\n");
  }
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: wexo_tray_menu_probe <tray pictures folder>\n");
    return 2;
  }
  Probe probe;
  auto& state = probe.app.state();
  state.trayLocale.set("en");
  state.trayMode.set("mode.global");
  state.trayNodes.set({{"1", "Tokyo", "JP"}, {"2", "Oslo", "NO"}});
  state.traySelectedNodeId.set("2");

  testing::FakeThemeSource source;
  taskbar_theme::TaskbarTheme theme{source};
  host::IndicatorIcon icon([](std::string_view id) {
    std::printf("CLICK %.*s\n", static_cast<int>(id.size()), id.data());
    std::fflush(stdout);
  });
  tray::Tray tray{icon, theme, tray::IconFolders{.source_dir = argv[1], .working_dir_relative = "/nonexistent"}};
  probe.tray = &tray;
  if (auto done = tray.init_tray(probe.app); !done) {
    std::printf("FAILED %s\n", done.error().fmt_debug().c_str());
    return 1;
  }
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), on_line, &probe);
  g_io_channel_unref(input);  // the watch keeps it
  std::printf("READY\n");
  std::fflush(stdout);
  gtk_main();
  tray.remove_tray();
  // The theme watcher reads the source: ended before the source goes.
  probe.app.state().shutdown.request_stop();
  probe.app.join_tasks();
  return 0;
}
