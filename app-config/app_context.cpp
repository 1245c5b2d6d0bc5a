/*
 * Fills the application context from compiled-in values and renders two parts of it as text: the
 * policy header and a window's page address. The builder stores the policy without script hashes;
 * they join it only when the header is rendered, taken from the asset table held in the same
 * context.
 */
#include "app_context.hpp"

#include "lib/app_identity.hpp"

namespace wexo::app_config {

std::string AppContext::content_security_policy() const {
  std::string out;
  for (const auto& directive : policy) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto source : directive.sources) {
      out += ' ';
      out += source;
    }
    // The hashes go out only with a directive of exactly this name, so a policy without script-src
    // would drop them.
    if (directive.name == "script-src") {
      for (const auto hash : assets.script_hashes) {
        out += ' ';
        out += hash;
      }
    }
  }
  return out;
}

std::string AppContext::page_url(const lib::WindowConfig& window) {
  return std::string(kPageOrigin) + "/" + window.url;
}

}  // namespace wexo::app_config

namespace wexo::lib {

app_config::AppContext build_app_context(app_config::EmbeddedAssets assets) {
  app_config::AppContext context;
  context.package = {
      .product_name = kProductName,
      .version = "0.1.0",
      .authors = "Wexo",
      .description = "Wexo desktop client",
      .package_name = "wexo",
      .identifier = kAppIdentifier,
  };
  // The label has to agree with the window named in the command grants, which authorize compares
  // as whole text.
  context.windows.push_back(WindowConfig{
      .label = "main",
      .url = "index.html",
      .title = "Wexo",
      .width = 400,
      .height = 770,
      .min_width = 360,
      .min_height = 560,
      .center = true,
      .resizable = false,
      .maximizable = false,
      .visible = false,
      .decorations = false,
  });
  using app_config::kAssetOrigin;
  using app_config::kIpcOrigin;
  context.policy = {
      {"default-src", {"'self'"}},
      {"connect-src", {"ipc:", kIpcOrigin}},
      {"img-src", {"'self'", "asset:", kAssetOrigin, "data:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"script-src", {"'self'"}},
  };
  context.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                   "icons/icon.ico"};
  context.window_icon = app_config::window_icon_rgba();
  context.assets = assets;
  return context;
}

}  // namespace wexo::lib
