/*
 * Runs real sh children through run_process and checks what comes back: output and exit code of a
 * finished child, or an error text when the program cannot be started or passes its limit. In the
 * time-out cases the script writes a pid to a file, and the test then probes that process with
 * signal 0.
 */
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/process.hpp"
#include "support/files.hpp"

namespace wexo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gone for good: reaped (a zombie still answers kill 0), or at least dead and waiting for its reaper.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  const auto stat = wexo::testing::read_bytes("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the name in parentheses, and the name may contain a parenthesis
  // itself, so the last one counts. In "42 (sleep) Z" it is at 9 and the letter at 11.
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

TEST(RunProcess, OutputAndExitCode) {
  auto ran = run_process({"sh", "-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->exit_code, 3);
  EXPECT_EQ(ran->out, "out\n");
  auto missing = run_process({"wexo-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("wexo-no-such-program"), std::string::npos);
}

TEST(RunProcess, AChildPastTheLimitIsKilledAndReaped) {
  const fs::path pid_file = fs::temp_directory_path() / ("wexo-process-" + std::to_string(::getpid()));
  struct Case {
    const char* name;
    const char* script;  // writes the pid to watch into $1
    bool direct_child;   // that pid is the child itself (reaped by us), not a helper it started
  };
  const Case cases[] = {
      {"sleeps", "echo $$ > \"$1\"; exec /bin/sleep 30", true},
      {"closes its output and sleeps", "echo $$ > \"$1\"; exec >/dev/null; exec /bin/sleep 30", true},
      {"leaves a helper holding the output", "/bin/sleep 30 & echo $! > \"$1\"; exit 0", false},
  };
  for (const auto& c : cases) {
    fs::remove(pid_file);
    const auto t0 = std::chrono::steady_clock::now();
    // sh -c takes the argument after the script as $0, so the second sh fills that place and the
    // pid file becomes $1.
    auto ran = run_process({"sh", "-c", c.script, "sh", pid_file.string()}, 300ms);
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(ran) << c.name;
    EXPECT_EQ(ran.error(), "sh: timed out after 300 ms") << c.name;
    EXPECT_GE(took, 300ms) << c.name;
    EXPECT_LT(took, 5s) << c.name;
    const pid_t pid = std::stoi(wexo::testing::read_bytes(pid_file));
    if (c.direct_child) {
      EXPECT_NE(::kill(pid, 0), 0) << c.name << ": no zombie left";
    } else {
      bool gone = false;
      // The orphaned helper is reaped by another process in its own time, so it gets up to 100 *
      // 10 ms.
      for (int i = 0; i < 100 && !(gone = ended(pid)); ++i) std::this_thread::sleep_for(10ms);
      EXPECT_TRUE(gone) << c.name << ": the helper ends with the group";
    }
  }
  fs::remove(pid_file);
}

}  // namespace
}  // namespace wexo::platform
