// The compiled-in application context: who the program is, its one window, the page's content security
// policy, the icons, the command grants of the window, and the embedded page. Nothing here is read from
// disk or from the environment.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "embedded_assets.hpp"
#include "window_icon.hpp"
#include "lib/window_handle.hpp"

namespace wexo::app_config {

struct PackageInfo {
  std::string_view product_name;
  std::string_view version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
  std::string_view identifier;
};

struct CspDirective {
  std::string_view name;
  std::vector<std::string_view> sources;
};

// The scheme and origin the page is served from, and the pseudo-origins the policy names. The bridge is not
// a network origin here (script messages), so the IPC and asset origins stay unreachable placeholders.
inline constexpr std::string_view kPageScheme = "wexo";
inline constexpr std::string_view kPageOrigin = "wexo://localhost";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

struct AppContext {
  PackageInfo package;
  std::vector<lib::WindowConfig> windows;
  std::vector<CspDirective> policy;
  std::vector<std::string_view> icons;
  std::span<const unsigned char> window_icon;  // kWindowIconSize square, RGBA
  EmbeddedAssets assets;

  // The policy header of a served page: the directives joined by "; ", the script hashes of the asset set
  // appended to script-src.
  std::string content_security_policy() const;
  // The page address of a window entry ("index.html" -> "wexo://localhost/index.html").
  static std::string page_url(const lib::WindowConfig& window);
};

}  // namespace wexo::app_config

namespace wexo::lib {

// Built once at start-up, around the embedded asset table.
app_config::AppContext build_app_context(app_config::EmbeddedAssets assets);

}  // namespace wexo::lib
