// The program's run: the single-instance check, the application context, the GTK host and its loop.
#pragma once

namespace wexo::host {

// Returns the process's exit code; a second start returns at once after showing the first one's window.
int run();

}  // namespace wexo::host
