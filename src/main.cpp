// Process entry: the logger first, then the host builds the application and runs its loop.
#include <cstdio>
#include <cstdlib>

#include "host/run.hpp"
#include "lib/logging.hpp"

int main() {
  wexo::log::init();
  const int code = wexo::host::run();
  // Worker threads may still be inside backend calls; end the process without tearing shared state down
  // under them.
  std::fflush(nullptr);
  std::_Exit(code);
}
