#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/app_handle.hpp"

namespace wexo::commands::runtime {

// Stores the progress in lastRuntimeProgress and emits "runtime:onProgress"; never fails.
void emit_runtime_progress(lib::AppHandle& app, std::string state, std::optional<std::uint8_t> progress = std::nullopt,
                           std::optional<std::string> detail = std::nullopt);

}  // namespace wexo::commands::runtime
