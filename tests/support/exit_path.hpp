// The host's exit request on the fake host: the exit path begun, its stop before exit run to its end (the
// worker joined) and the main-thread tasks it posted run. True when the main loop would now end.
#pragma once

#include "app/app.hpp"
#include "support/fake_app.hpp"

namespace wexo::testing {

inline bool exit_and_wait(FakeApp& app) {
  bool ended = false;
  app::on_exit_requested(app, [&ended] { ended = true; });
  app.join_tasks();
  app.run_main();
  return ended;
}

}  // namespace wexo::testing
