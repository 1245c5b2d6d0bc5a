// "runtime:ensure": makes the core that the privileged service runs the build the account service names
// for this platform, downloading, verifying and installing it when the digests differ.
#pragma once

#include "lib/app_handle.hpp"
#include "lib/error.hpp"

namespace wexo::commands::runtime {

// {state:"skipped",reason:"key_missing"} or {state:"ready",target,version,sha256,path}.
Result<json> ensure_runtime(lib::AppHandle& app);

}  // namespace wexo::commands::runtime
