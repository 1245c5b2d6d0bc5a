// Posting work to the GTK main loop from any thread. Nothing here waits for the main thread.
#pragma once

#include <cstdint>
#include <functional>

namespace wexo::host {

// Runs task on the main thread after delay_ms (0: as soon as the loop is idle).
void post_to_main(std::uint64_t delay_ms, std::function<void()> task);

}  // namespace wexo::host
