// "runtime:ensure": makes the core that the privileged service runs the build the account service names
// for this platform, downloading, verifying and installing it when the digests differ.
#pragma once

#include "lib/app_handle.hpp"
#include "lib/error.hpp"

namespace wexo::commands::runtime {

// {state:"skipped",reason:"key_missing"}, {state:"ready",target,version,sha256,path}, or, when the account
// service cannot say which core is current but a core is installed and an account cached,
// {state:"skipped",reason:"core_check_failed",target,sha256,path,error} (sha256 of the installed core).
Result<json> ensure_runtime(lib::AppHandle& app);

}  // namespace wexo::commands::runtime
