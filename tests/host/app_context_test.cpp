/*
 * Builds app contexts from empty or tiny asset sets and compares the window settings, package
 * data, icon size and content policy with fixed values. The lookup of an embedded file is checked
 * on its own, on a three-entry table.
 */
#include <gtest/gtest.h>

#include "app-config/app_context.hpp"

namespace wexo::app_config {
namespace {

TEST(AppContext, OneHiddenFramelessFixedSizeMainWindow) {
  const auto context = lib::build_app_context({});
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& w = context.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Wexo");
  EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(400.0, 770.0, 360.0, 560.0));
  EXPECT_TRUE(w.center);
  // Joined with ||, so a single true flag fails the check without saying which one it was.
  EXPECT_FALSE(w.resizable || w.maximizable || w.visible || w.decorations);
  EXPECT_EQ(AppContext::page_url(w), "wexo://localhost/index.html");
  EXPECT_EQ(context.package.identifier, "app.wexo.client");
  EXPECT_EQ(context.package.version, "0.1.0");
  EXPECT_EQ(context.window_icon.size(), 32u * 32u * 4u);
}

TEST(AppContext, PolicyCarriesTheScriptHashesOfTheAssetSet) {
  // Each hash brings its own single quotes, which the policy syntax requires. The builder adds
  // them after 'self' in the order given.
  static const std::string_view hashes[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
  const auto context = lib::build_app_context({.files = {}, .script_hashes = hashes});
  EXPECT_EQ(context.content_security_policy(),
            "default-src 'self'; connect-src ipc: ipc://localhost; img-src 'self' asset: asset://localhost data:; "
            "style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'");
}

TEST(EmbeddedAssets, FindsByExactPath) {
  static const unsigned char bytes[] = {1, 2, 3};
  // The paths stand in ascending byte order. The lookup returns the address of the entry in this
  // very array, so the test can compare pointers.
  static const EmbeddedAsset files[] = {
      {"/assets/a.js", bytes, 3}, {"/assets/b.css", bytes, 3}, {"/index.html", bytes, 3}};
  const EmbeddedAssets assets{.files = files, .script_hashes = {}};
  EXPECT_EQ(assets.find("/index.html"), &files[2]);
  EXPECT_EQ(assets.find("/assets/a.js"), &files[0]);
  // Near misses on either side of a real path: no leading slash, a directory, one character short,
  // a slash too many, other case. "/assets/../index.html" is not resolved to "/index.html", and
  // "/z" sorts after the last entry.
  for (const char* missing : {"index.html", "/", "", "/assets/", "/assets/a.j", "/assets/a.js/", "/ASSETS/a.js",
                              "/assets/../index.html", "/z"}) {
    EXPECT_EQ(assets.find(missing), nullptr) << missing;
  }
}

}  // namespace
}  // namespace wexo::app_config
