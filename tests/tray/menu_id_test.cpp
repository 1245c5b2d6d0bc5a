/*
 * Checks how the id of a picked menu entry is parsed into an action, and how a mode key becomes a
 * proxy mode. The first step accepts any text after a known prefix; the second rejects unknown
 * keys with an error.
 */
#include <gtest/gtest.h>

#include "tray/actions/menu_id.hpp"

namespace wexo::tray::actions {
namespace {

using Kind = MenuAction::Kind;

// Fixed ids must match exactly, while mode and node ids keep the rest unchanged, even when empty
// or with a leading space. Without the final colon, "tray:mode" is ignored.
TEST(TrayMenuId, ParsesTheWholeIdByteForByte) {
  struct Case {
    std::string_view id;
    MenuAction action;
  } cases[] = {
      {"tray:quit", {Kind::quit}},
      {"tray:toggle-vpn", {Kind::toggle}},
      {"tray:open-window", {Kind::open_window}},
      {"tray:mode:mode.split", {Kind::mode, "mode.split"}},
      {"tray:mode:", {Kind::mode, ""}},
      {"tray:mode:bogus", {Kind::mode, "bogus"}},
      {"tray:node:-42", {Kind::node, "-42"}},
      {"tray:node:", {Kind::node, ""}},
      {"tray:node: 7", {Kind::node, " 7"}},
      {"tray:qui", {Kind::ignore}},
      {"tray:quit ", {Kind::ignore}},
      {"TRAY:QUIT", {Kind::ignore}},
      {"tray:mode", {Kind::ignore}},
      {"tray:node", {Kind::ignore}},
      {"", {Kind::ignore}},
      {"main:close", {Kind::ignore}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_menu_id(c.id), c.action) << '"' << c.id << '"';
}

TEST(TrayMenuId, ModeKeys) {
  EXPECT_EQ(parse_mode_key("mode.split"), state::ProxyMode::split);
  EXPECT_EQ(parse_mode_key("mode.smart"), state::ProxyMode::smart);
  EXPECT_EQ(parse_mode_key("mode.global"), state::ProxyMode::global);
  for (std::string_view bad : {"", "split", "Mode.Global", "mode.global "}) {
    auto parsed = parse_mode_key(bad);
    ASSERT_FALSE(parsed) << bad;
    // The error carries the rejected key as it was given.
    EXPECT_EQ(parsed.error(), AppError::make("INVALID_CONNECTION_MODE", "Unsupported connection mode",
                                             json{{"modeKey", bad}}));
  }
}

}  // namespace
}  // namespace wexo::tray::actions
