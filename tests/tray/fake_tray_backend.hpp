// A tray backend that keeps the icon as data and records every call; each call can be made to fail.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tray/backend.hpp"

namespace wexo::testing {

// The calls that change the icon first record themselves, then return their scripted error, and
// only then touch the icon, so a failed call leaves it as it was. The setters need a created icon
// and ignore the id.
class FakeTrayBackend final : public tray::TrayBackend {
 public:
  struct Icon {
    std::string id;
    std::string image;  // file name of the image's path
    std::string tooltip;
    tray::TrayMenu menu;
  };

  // Not recorded in calls. With vanish_after_create it answers false although the icon's data is
  // still kept for the test to inspect.
  bool exists(std::string_view id) override { return icon && icon->id == id && !vanish_after_create; }

  std::expected<void, std::string> create(std::string_view id, const tray::TrayImage& image,
                                          std::string_view tooltip, const tray::TrayMenu& menu) override {
    calls.push_back("create");
    if (fail_create) return std::unexpected(*fail_create);
    // Replaces an icon that is already there. Only the file name is kept: "/tmp/a/on.png" becomes
    // "on.png".
    icon = Icon{std::string(id), image.path.filename().string(), std::string(tooltip), menu};
    return {};
  }
  std::expected<void, std::string> set_image(std::string_view, const tray::TrayImage& image) override {
    calls.push_back("set_image");
    if (fail_image) return std::unexpected(*fail_image);
    icon->image = image.path.filename().string();
    return {};
  }
  std::expected<void, std::string> set_tooltip(std::string_view, std::string_view tooltip) override {
    calls.push_back("set_tooltip");
    if (fail_tooltip) return std::unexpected(*fail_tooltip);
    icon->tooltip = tooltip;
    return {};
  }
  std::expected<void, std::string> set_menu(std::string_view, const tray::TrayMenu& menu) override {
    calls.push_back("set_menu");
    if (fail_menu) return std::unexpected(*fail_menu);
    icon->menu = menu;
    return {};
  }
  std::expected<void, std::string> update_menu(std::string_view, const tray::TrayMenu& menu) override {
    calls.push_back("update_menu");
    if (fail_menu) return std::unexpected(*fail_menu);
    // An update may change items only within the same layout; otherwise it is refused and the
    // installed menu stays.
    if (!tray::same_layout(icon->menu, menu)) return std::unexpected(std::string("not the installed layout"));
    icon->menu = menu;
    return {};
  }
  bool remove(std::string_view) override {
    calls.push_back("remove");
    // Tells whether there was an icon to remove, so a second remove returns false.
    return std::exchange(icon, std::nullopt).has_value();
  }

  std::optional<Icon> icon;
  std::vector<std::string> calls;
  // An error text makes its call fail until it is reset; fail_menu covers both set_menu and
  // update_menu.
  std::optional<std::string> fail_create, fail_image, fail_tooltip, fail_menu;
  bool vanish_after_create = false;  // the indicator service dropped the icon at once
};

}  // namespace wexo::testing
