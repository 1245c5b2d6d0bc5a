/*
 * Runs a program without a shell, collects its standard output and returns that with the exit
 * code. One deadline, set before the spawn, covers both phases: reading the pipe to its end, then
 * waiting for the child to exit. If either phase reports the deadline, the child's process group
 * is killed, the child is reaped and the caller gets an error instead of partial output. Standard
 * input and standard error are tied to /dev/null.
 */
#include "platform/process.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/try.hpp"

extern char** environ;

namespace wexo::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxOutput = 64 * 1024;

#ifdef WEXO_TEST_SEAMS
std::atomic<std::chrono::milliseconds::rep> g_limit_ms{0};
#endif

std::string errno_message(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// Rounds up, so 0.3 ms left becomes 1 and poll does not spin on a zero timeout just before the
// deadline. With 90 s left it gives 60000; poll then returns 0 and read_output goes round again
// for the other 30 s.
int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<decltype(left)>(left, 60'000));
}

// Reads standard output until the end of the stream or the deadline; false at the deadline.
bool read_output(int fd, Clock::time_point deadline, std::string& out) {
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, millis_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      // poll waits at most a minute at a time; only the deadline ends the read.
      if (Clock::now() >= deadline) return false;
      continue;
    }
    if (ready < 0) return true;  // nothing more to read; the wait below decides
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return true;
    // Output past the limit is still read but dropped, so the child does not block on a full pipe.
    // The size is checked before the append, so the result can exceed kMaxOutput by less than one
    // buffer.
    if (out.size() < kMaxOutput) out.append(buf, static_cast<std::size_t>(n));
  }
}

// Reaps the child once it has exited; false when it is still running at the deadline.
std::expected<bool, std::string> reap_by(pid_t pid, Clock::time_point deadline, int& status) {
  // The pause doubles from 1 ms through 2, 4, 8 and 16 to 20 ms: a quick exit is noticed quickly
  // and a slow one costs few wake-ups.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return std::unexpected(errno_message("waitpid", errno));
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

// Only for a child that has not been reaped: until then its pid cannot pass to another process, so
// the signals cannot hit a stranger.
void kill_and_reap(pid_t pid) {
  // The whole group, so a helper the program started does not live on holding the pipe.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::expected<ProcessOutput, std::string> run_process(const std::vector<std::string>& argv) {
  auto limit = kProcessTimeLimit;
#ifdef WEXO_TEST_SEAMS
  if (const auto ms = g_limit_ms.load(); ms > 0) limit = std::chrono::milliseconds(ms);
#endif
  return run_process(argv, limit);
}

std::expected<ProcessOutput, std::string> run_process(const std::vector<std::string>& argv,
                                                      std::chrono::milliseconds limit) {
  if (argv.empty()) return std::unexpected(std::string("no program given"));
  const auto deadline = Clock::now() + limit;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(errno_message("pipe", errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copy on descriptor 1 loses close-on-exec, while both original pipe ends keep it and vanish
  // at exec. The parent closes its own write end after the spawn, as the read would otherwise
  // never see the end of the stream.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child leader of a new group numbered by its own pid, which kill_and_reap
  // relies on when it signals -pid.
  posix_spawnattr_setpgroup(&attrs, 0);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attrs, args.data(), environ);
  posix_spawnattr_destroy(&attrs);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // posix_spawnp returns the error number rather than setting errno.
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return std::unexpected(errno_message(argv[0].c_str(), spawned));
  }

  ProcessOutput result;
  const bool ended = read_output(pipe_fds[0], deadline, result.out);
  ::close(pipe_fds[0]);

  int status = 0;
  // A child may close its output and keep running, so the end of the stream still needs a wait. At
  // a read timeout that wait is skipped and the kill follows directly.
  auto reaped = TRY(ended ? reap_by(pid, deadline, status) : std::expected<bool, std::string>(false));
  if (!reaped) {
    kill_and_reap(pid);
    return std::unexpected(argv[0] + ": timed out after " + std::to_string(limit.count()) + " ms");
  }
  // A child ended by a signal has no exit code and is reported as -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

#ifdef WEXO_TEST_SEAMS
void testing::set_process_time_limit(std::chrono::milliseconds limit) { g_limit_ms = limit.count(); }
#endif

}  // namespace wexo::platform
