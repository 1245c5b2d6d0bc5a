// AFL++ target for the account record decoder: any input either fails cleanly or decodes to a record that
// writes out and reads back to an equal record, and whose nodes filter without failing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "commands/selection/tier_filter.hpp"
#include "nodeapi/account.hpp"

namespace {

void check(std::string_view input) {
  auto me = wexo::nodeapi::parse_me_response(input);
  if (!me) return;
  const auto written = me->write_json_pretty();
  auto back = wexo::nodeapi::parse_me_response(written);
  if (!back || !(*back == *me)) std::abort();
  (void)wexo::commands::selection::selectable_nodes(*me);
}

}  // namespace

// One input per run from standard input (AFL++'s fork server; the classic instrumentation that works with
// this GCC has no persistent mode).
int main() {
  ::setenv("WEXO_LOG", "off", 1);  // skipped-node warnings are expected noise here
  std::string input;
  char chunk[4096];
  for (ssize_t n; (n = ::read(0, chunk, sizeof chunk)) > 0;) input.append(chunk, static_cast<std::size_t>(n));
  check(input);
  return 0;
}
