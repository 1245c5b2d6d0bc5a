/*
 * Takes the tray icon through its life against a fake backend: set-up, rebuild, removal, loss of
 * the tray host and failures at each step. Set-up finds the picture, starts the theme watcher,
 * creates the icon and then rebuilds it; a rebuild takes a snapshot of the app's state and updates
 * image, menu and tooltip. The backend records its calls and can be told to fail, which shows how
 * far a step got. The last menu that was accepted is remembered, and later rebuilds are compared
 * with it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fake_theme_source.hpp"
#include "fake_tray_backend.hpp"
#include "png_files.hpp"
#include "support/fake_app.hpp"
#include "tray/tray.hpp"

namespace wexo::tray {
namespace {

using testing::FakeApp;
using testing::FakeThemeSource;
using testing::FakeTrayBackend;

// The second folder is one that does not exist, so pictures can come from the source folder alone,
// wherever the test is run.
IconFolders shipped_icons() {
  return IconFolders{.source_dir = std::filesystem::path(WEXO_TEST_TRAY_PICTURES),
                     .working_dir_relative = "/nonexistent"};
}

struct TrayFixture : ::testing::Test {
  FakeThemeSource source;
  taskbar_theme::TaskbarTheme theme{source};
  FakeTrayBackend backend;
  Tray tray{backend, theme, shipped_icons()};
  FakeApp app;  // declared last: its destructor stops and joins the watcher first

  void SetUp() override {
    app.state().trayLocale.set("en");
    app.state().trayMode.set("mode.global");
    // The selected node is the second one, so a wrong fallback to the first would show up as
    // "Tokyo" in the tooltip.
    app.state().trayNodes.set({{"1", "Tokyo", "JP"}, {"2", "Oslo", "NO"}});
    app.state().traySelectedNodeId.set("2");
  }
  int watchers() { return app.count("spawn:taskbar-theme"); }
};

using TrayLife = TrayFixture;

TEST_F(TrayLife, InitShowsIconTooltipAndMenuAndStartsTheWatcherOnce) {
  ASSERT_TRUE(tray.init_tray(app));
  ASSERT_TRUE(backend.icon);
  EXPECT_EQ(backend.icon->id, "wexo-main-tray");
  // The picture's name is put together from mode, on or off, and theme. Connecting turns
  // "mode.global.off.win.dark.png" into "mode.global.on.win.dark.dot.png", as checked further
  // down.
  EXPECT_EQ(backend.icon->image, "mode.global.off.win.dark.png") << "dark until the desktop answers";
  EXPECT_EQ(backend.icon->tooltip, "Wexo - Global - Off - Oslo");
  EXPECT_EQ(backend.icon->menu, build_tray_menu(tray_snapshot(app.state())));
  EXPECT_EQ(tray.last_menu(), backend.icon->menu);
  EXPECT_EQ(watchers(), 1);

  // A second set-up rebuilds the icon that is there.
  app.state().set_vpn_status("connected", std::nullopt);
  ASSERT_TRUE(tray.init_tray(app));
  EXPECT_EQ(backend.icon->image, "mode.global.on.win.dark.dot.png");
  EXPECT_EQ(backend.icon->tooltip, "Wexo - Global - On - Oslo");
  // The second set-up found the icon and went through a rebuild, so there is still one creation
  // and one watcher.
  EXPECT_EQ(std::count(backend.calls.begin(), backend.calls.end(), "create"), 1);
  EXPECT_EQ(watchers(), 1);
}

TEST_F(TrayLife, RebuildBeforeTheIconExistsFailsAndChangesNothing) {
  auto done = tray.refresh_tray(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), AppError::make("TRAY_NOT_INITIALIZED", "Tray icon is not initialized"));
  // The missing icon is noticed before anything is sent to the backend.
  EXPECT_TRUE(backend.calls.empty());
  EXPECT_FALSE(tray.last_menu());
}

TEST_F(TrayLife, RebuildAfterRemovalFails) {
  ASSERT_TRUE(tray.init_tray(app));
  EXPECT_TRUE(tray.remove_tray());
  // Removal returns whether there was an icon to remove, so a repeated call gives false.
  EXPECT_FALSE(tray.remove_tray());
  EXPECT_EQ(tray.refresh_tray(app).error().code, "TRAY_NOT_INITIALIZED");
}

// The window is brought back because a hidden window without a tray icon would leave the user no
// way to it. Without an icon nothing was lost, so the call returns false and does not even ask
// whether the window is hidden.
TEST_F(TrayLife, AGoneTrayHostTakesTheIconAndBringsBackTheHiddenWindow) {
  auto& window = app.add_window("main");
  window.hidden = true;
  EXPECT_FALSE(tray.tray_host_gone(app)) << "no icon yet";
  EXPECT_TRUE(window.calls.empty());

  ASSERT_TRUE(tray.init_tray(app));
  EXPECT_TRUE(tray.tray_host_gone(app));
  EXPECT_FALSE(backend.icon);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"is_hidden", "show"}));
  EXPECT_EQ(tray.refresh_tray(app).error().code, "TRAY_NOT_INITIALIZED");
  ASSERT_TRUE(tray.init_tray(app)) << "a later tray host gets a new icon";
  EXPECT_EQ(std::count(backend.calls.begin(), backend.calls.end(), "create"), 2);
}

TEST_F(TrayLife, ImageFailureLeavesTooltipAndMenu) {
  ASSERT_TRUE(tray.init_tray(app));
  // A copy, not a reference: the rebuild below works on the same icon, and the old tooltip and
  // menu are needed for comparison.
  const auto before = *backend.icon;
  app.state().trayMode.set("mode.split");
  backend.fail_image = "no such icon";
  auto done = tray.refresh_tray(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            AppError::make("TRAY_UPDATE_FAILED", "Failed to update tray icon", json{{"reason", "no such icon"}}));
  // The image is the first step of a rebuild, and its failure ends it, so tooltip and menu still
  // show the old mode.
  EXPECT_EQ(backend.icon->tooltip, before.tooltip);
  EXPECT_EQ(backend.icon->menu, before.menu);
}

// The menu comes after the image, so a refused menu leaves the new picture in place. The
// remembered menu is replaced once the backend has accepted the new one, which keeps it equal to
// what is on show.
TEST_F(TrayLife, MenuFailureKeepsThePreviousMenuAsTheLastOne) {
  ASSERT_TRUE(tray.init_tray(app));
  const auto before = tray.last_menu();
  app.state().trayMode.set("mode.split");
  backend.fail_menu = "menu refused";
  backend.fail_tooltip = "ignored";
  auto done = tray.refresh_tray(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            AppError::make("TRAY_UPDATE_FAILED", "Failed to update tray menu", json{{"reason", "menu refused"}}));
  EXPECT_EQ(tray.last_menu(), before);
  EXPECT_EQ(backend.icon->image, "mode.split.off.win.dark.png") << "the image went through";

  // The tooltip failure stays switched on, so the rebuild below succeeds in spite of it.
  backend.fail_menu.reset();
  ASSERT_TRUE(tray.refresh_tray(app)) << "a tooltip failure is ignored";
  EXPECT_EQ(tray.last_menu(), backend.icon->menu);
  EXPECT_EQ(tray.last_menu()->at(2).label, "Split");
}

TEST_F(TrayLife, MissingIconFailsBeforeTheWatcherStarts) {
  // With no source folder and a working folder that does not exist, no picture can be found.
  Tray bare{backend, theme, IconFolders{.working_dir_relative = "/nonexistent"}};
  auto done = bare.init_tray(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().code, "TRAY_ICON_NOT_FOUND");
  EXPECT_EQ(watchers(), 0);
  EXPECT_FALSE(backend.icon);
}

// The counterpart of the missing picture: here the watcher is already running when the creation
// fails. It stays started, while rebuilds report that there is no icon.
TEST_F(TrayLife, CreationFailureComesAfterTheWatcherStarted) {
  backend.fail_create = "no StatusNotifierWatcher on the session bus";
  auto done = tray.init_tray(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), AppError::make("TRAY_INITIALIZE_FAILED", "Failed to initialize tray icon",
                                         json{{"reason", "no StatusNotifierWatcher on the session bus"}}));
  EXPECT_EQ(watchers(), 1);
  EXPECT_EQ(tray.refresh_tray(app).error().code, "TRAY_NOT_INITIALIZED");
}

// Creation reports success but leaves no icon, so the rebuild that ends the set-up finds nothing
// to update.
TEST_F(TrayLife, AnIconThatVanishesAtOnceIsNotInitialized) {
  backend.vanish_after_create = true;
  EXPECT_EQ(tray.init_tray(app).error().code, "TRAY_NOT_INITIALIZED");
  EXPECT_FALSE(tray.last_menu());
}

// A menu with the same nodes is updated item by item, even if a node has a new name; a node gained
// or lost needs a whole new menu. An unchanged menu is not sent at all.
TEST_F(TrayLife, RebuildsChangeItemsInPlaceAndReplaceTheMenuOnlyForANewNodeList) {
  struct Case {
    const char* name;
    std::function<void(state::BridgeState&)> change;
    const char* menu_call;  // nullptr: the menu is left alone
  };
  const Case cases[] = {
      {"nothing changed", [](auto&) {}, nullptr},
      {"language", [](auto& s) { s.trayLocale.set("ru"); }, "update_menu"},
      {"mode", [](auto& s) { s.trayMode.set("mode.smart"); }, "update_menu"},
      {"selected node", [](auto& s) { s.traySelectedNodeId.set("1"); }, "update_menu"},
      {"connection state", [](auto& s) { s.set_vpn_status("connecting", std::nullopt); }, "update_menu"},
      {"toggle busy", [](auto& s) { s.trayToggleBusy.store(true); }, "update_menu"},
      {"a node renamed", [](auto& s) { s.trayNodes.set({{"1", "Kyoto", "JP"}, {"2", "Oslo", "NO"}}); }, "update_menu"},
      {"a node gained", [](auto& s) { s.trayNodes.set({{"1", "Tokyo", "JP"}, {"2", "Oslo", "NO"}, {"3", "Rome", "IT"}}); },
       "set_menu"},
      {"a node lost", [](auto& s) { s.trayNodes.set({{"2", "Oslo", "NO"}}); }, "set_menu"},
      {"no nodes left", [](auto& s) { s.trayNodes.set({}); }, "set_menu"},
  };
  for (const auto& c : cases) {
    // These locals hide the fixture's members of the same names, so each row starts with a new
    // tray and an untouched state.
    FakeThemeSource source;
    taskbar_theme::TaskbarTheme theme{source};
    FakeTrayBackend backend;
    Tray tray{backend, theme, shipped_icons()};
    FakeApp app;  // last: stops the watcher first
    app.state().trayLocale.set("en");
    app.state().trayMode.set("mode.global");
    app.state().trayNodes.set({{"1", "Tokyo", "JP"}, {"2", "Oslo", "NO"}});
    app.state().traySelectedNodeId.set("2");
    ASSERT_TRUE(tray.init_tray(app)) << c.name;
    // Forgets the calls made by the set-up, so that just those of the two rebuilds are counted.
    backend.calls.clear();
    c.change(app.state());
    ASSERT_TRUE(tray.refresh_tray(app)) << c.name;
    // The second rebuild must send no menu, which is why the total below is one and not two.
    ASSERT_TRUE(tray.refresh_tray(app)) << c.name << ": the same state again";
    const auto menu_calls = std::count_if(backend.calls.begin(), backend.calls.end(),
                                          [](const std::string& call) { return call.ends_with("_menu"); });
    if (c.menu_call) {
      EXPECT_EQ(menu_calls, 1) << c.name << ": one change, one menu update";
      EXPECT_EQ(std::count(backend.calls.begin(), backend.calls.end(), c.menu_call), 1) << c.name;
    } else {
      EXPECT_EQ(menu_calls, 0) << c.name;
    }
    EXPECT_EQ(backend.icon->menu, build_tray_menu(tray_snapshot(app.state()))) << c.name;
    EXPECT_EQ(tray.last_menu(), backend.icon->menu) << c.name;
  }
}

// Because the refused menu was not remembered, the next rebuild still sees a difference and sends
// it again. Had it been stored before the backend accepted it, the rebuild would take the menu for
// unchanged and the old one would stay.
TEST_F(TrayLife, AFailedInPlaceUpdateIsRetriedByTheNextRebuild) {
  ASSERT_TRUE(tray.init_tray(app));
  const auto before = tray.last_menu();
  app.state().trayMode.set("mode.split");
  backend.fail_menu = "menu refused";
  EXPECT_EQ(tray.refresh_tray(app).error().code, "TRAY_UPDATE_FAILED");
  EXPECT_EQ(tray.last_menu(), before);
  backend.fail_menu.reset();
  ASSERT_TRUE(tray.refresh_tray(app));
  EXPECT_EQ(backend.calls.back(), "update_menu");
  EXPECT_EQ(backend.icon->menu, tray.last_menu());
}

TEST_F(TrayLife, RebuildTakesIconsFromTheCache) {
  ASSERT_TRUE(tray.init_tray(app));
  app.state().set_vpn_status("connected", std::nullopt);
  ASSERT_TRUE(tray.refresh_tray(app));
  ASSERT_TRUE(tray.refresh_tray(app));
  // One picture for off and one for on; the third rebuild, in the same state as the second, adds
  // none.
  EXPECT_EQ(tray.icon_cache().size(), 2u);
}

}  // namespace
}  // namespace wexo::tray
