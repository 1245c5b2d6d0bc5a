// Names the calling thread for debuggers and `ps -L`. Linux keeps at most 15 bytes of a name.
#pragma once

#include <string_view>

namespace wexo::platform {

inline constexpr std::size_t kMaxThreadNameBytes = 15;

// Names the calling thread; a longer name is cut to the limit. Failures are ignored: the name is cosmetic.
void set_current_thread_name(std::string_view name);

}  // namespace wexo::platform
