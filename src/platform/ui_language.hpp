#pragma once

#include <optional>
#include <string>

namespace wexo::platform {

// The user's first preferred interface language as the OS names it ("en_US", "zh-Hans-CN"), if any.
std::optional<std::string> preferred_ui_language();

}  // namespace wexo::platform
