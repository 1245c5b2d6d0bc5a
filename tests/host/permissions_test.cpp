/*
 * Checks who may call which command and which addresses may be opened. authorize takes the short
 * name the page uses and a description of the caller, and returns the full command name or an
 * error text. The grants list is the table of plugin commands allowed to the main window, and
 * url_in_https_scope is the test for addresses that goes with its one scoped entry. The tests pin
 * exact names, texts and the number of grants, so widening the permissions in any of these ways
 * makes a test fail.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "app-config/permissions.hpp"

namespace wexo::app_config {
namespace {

// The caller that passes every check; the refusals below change one or more of its properties.
constexpr Caller kMainPage{.window_label = "main", .top_frame = true, .own_page = true};

TEST(Authorize, ThePageCommandsRunFromTheMainWindowsOwnTopFrame) {
  // Short name on the left, resolved name on the right. They don't always correspond word for
  // word: toggle_maximize becomes internal_toggle_maximize.
  const std::pair<const char*, const char*> allowed[] = {
      {"ipc_invoke", "ipc_invoke"},
      {"show", "plugin:window|show"},
      {"set_focus", "plugin:window|set_focus"},
      {"minimize", "plugin:window|minimize"},
      {"close", "plugin:window|close"},
      {"set_theme", "plugin:window|set_theme"},
      {"start_dragging", "plugin:window|start_dragging"},
      {"toggle_maximize", "plugin:window|internal_toggle_maximize"},
      {"listen", "plugin:event|listen"},
      {"unlisten", "plugin:event|unlisten"},
      {"open_url", "plugin:opener|open_url"},
  };
  for (const auto& [command, full] : allowed) {
    const auto got = authorize(command, kMainPage);
    // Stops the test before the result is read below. The error is streamed only on failure, when
    // there is one.
    ASSERT_TRUE(got) << command << ": " << got.error();
    EXPECT_EQ(*got, full);
  }
}

TEST(Authorize, RefusesUnknownCommandsOtherWindowsSubframesAndForeignPages) {
  struct Case {
    const char* command;
    Caller caller;
    const char* error;
  };
  // The message shows which check refused. An unknown name is reported as it was sent, so an empty
  // one leaves two spaces. Later refusals use the resolved name, as show becomes
  // plugin:window|show. A full name is not accepted as input, even one that a short name resolves
  // to. Window labels are compared with case, so "Main" is not "main".
  const Case cases[] = {
      // Nothing outside the closed set: no hide, resize, retitle, file opener or login-item command.
      {"hide", kMainPage, "command hide not found"},
      {"set_size", kMainPage, "command set_size not found"},
      {"set_title", kMainPage, "command set_title not found"},
      {"open_path", kMainPage, "command open_path not found"},
      {"plugin:window|show", kMainPage, "command plugin:window|show not found"},
      {"autostart_enable", kMainPage, "command autostart_enable not found"},
      {"", kMainPage, "command  not found"},
      {"Show", kMainPage, "command Show not found"},
      // A second window gets no grant, though ipc_invoke needs none.
      {"show", {.window_label = "settings", .top_frame = true, .own_page = true},
       "plugin:window|show not allowed on window \"settings\""},
      {"show", {.window_label = "Main", .top_frame = true, .own_page = true},
       "plugin:window|show not allowed on window \"Main\""},
      // Only the top frame of the program's own page.
      {"ipc_invoke", {.window_label = "main", .top_frame = false, .own_page = true},
       "ipc_invoke not allowed from this page"},
      {"ipc_invoke", {.window_label = "main", .top_frame = true, .own_page = false},
       "ipc_invoke not allowed from this page"},
      {"open_url", {.window_label = "main", .top_frame = true, .own_page = false},
       "plugin:opener|open_url not allowed from this page"},
      {"close", {.window_label = "main", .top_frame = false, .own_page = false},
       "plugin:window|close not allowed from this page"},
  };
  for (const auto& c : cases) {
    const auto got = authorize(c.command, c.caller);
    ASSERT_FALSE(got) << c.command;
    EXPECT_EQ(got.error(), c.error);
  }
  // ipc_invoke is not tied to a window, only to the top frame of the program's own page.
  EXPECT_TRUE(authorize("ipc_invoke", {.window_label = "settings", .top_frame = true, .own_page = true}));
}

TEST(Grants, NinetyNineCommandsForMainOnlyAndTheOpenerAloneScoped) {
  const auto grants = main_window_grants();
  // The exact count makes any added or dropped grant show up here.
  EXPECT_EQ(grants.size(), 99u);
  for (const auto& g : grants) {
    EXPECT_EQ(g.window, "main") << g.command;
    // Compares two booleans: the scope flag must be set on the open-url command and clear on all
    // others.
    EXPECT_EQ(g.https_scope, g.command == kOpenUrlCommand) << g.command;
    EXPECT_TRUE(g.command.starts_with("plugin:")) << g.command;
  }
  const auto granted = [&](std::string_view name) {
    return std::any_of(grants.begin(), grants.end(), [&](const CommandGrant& g) { return g.command == name; });
  };
  // Commands that must stay out of the list, among them some whose neighbours are in use: close is
  // offered to the page while hide is not.
  for (const char* refused : {"plugin:window|hide", "plugin:window|set_size", "plugin:window|set_position",
                              "plugin:window|maximize", "plugin:window|set_title", "plugin:window|create",
                              "plugin:webview|create_webview", "plugin:opener|open_path",
                              "plugin:opener|reveal_item_in_dir", "plugin:autostart|enable"}) {
    EXPECT_FALSE(granted(refused)) << refused;
  }
}

TEST(UrlScope, HttpsAddressesOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com", true},
      {"https://example.com/upgrade?key=a#top", true},
      {"HTTPS://Example.com/", true},
      {"https://user@example.com:8443/x", true},
      {"http://example.com/", false},
      {"mailto:someone@example.com", false},
      {"tel:+100", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:example.com", false},
      {"https:///path", false},
      {"https://", false},
      {" https://example.com", false},
      {"https://exa mple.com", false},
      {"https://example.com/\n", false},
      {"", false},
      {"example.com", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(url_in_https_scope(url), ok) << url;
}

}  // namespace
}  // namespace wexo::app_config
