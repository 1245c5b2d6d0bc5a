/*
 * Finds an embedded file by binary search, so the table must be sorted by path in byte order;
 * otherwise present files could be missed.
 */
#include "embedded_assets.hpp"

#include <algorithm>

namespace wexo::app_config {

const EmbeddedAsset* EmbeddedAssets::find(std::string_view path) const {
  const auto it = std::lower_bound(files.begin(), files.end(), path,
                                   [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  return it != files.end() && it->path == path ? &*it : nullptr;
}

}  // namespace wexo::app_config
