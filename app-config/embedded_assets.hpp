// The built web interface compiled into the program: every file Brotli-compressed and keyed by its path
// ("/index.html", "/assets/..."), plus the CSP hash source of every script. The table is generated at build
// time by wexo_embed_assets.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace wexo::app_config {

struct EmbeddedAsset {
  std::string_view path;
  std::span<const unsigned char> brotli;
  std::size_t size = 0;  // uncompressed
};

struct EmbeddedAssets {
  std::span<const EmbeddedAsset> files;             // sorted by path
  std::span<const std::string_view> script_hashes;  // "'sha256-<base64>'" per script file

  // The entry for a request path (leading slash, forward slashes), or null.
  const EmbeddedAsset* find(std::string_view path) const;
};

// The table of this build (generated source).
EmbeddedAssets embedded_assets();

}  // namespace wexo::app_config
