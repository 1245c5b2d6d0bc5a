// Picks the proxy-core download for one platform target out of the service's list, checked and normalised
// before anything is downloaded.
#pragma once

#include <string_view>

#include "lib/error.hpp"
#include "nodeapi/aux_records.hpp"

namespace wexo::nodeapi {

// Checks, in order: the target exists; the URL is an absolute https URL with a host; sha256 is 64 hex
// digits; a present size is not 0. The result carries the serialized URL, the lower-case digest and the
// trimmed version (none when blank).
Result<MihomoCoreArtifact> select_core_artifact(const MihomoCoreResponse& list, std::string_view target);

// An absolute https URL with a host, in serialized form (lower-case scheme and host, no default port).
std::optional<std::string> normalize_https_url(std::string_view text);

}  // namespace wexo::nodeapi
