// Running a helper program with an argument vector (never through a shell) and collecting its output.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace wexo::platform {

struct ProcessOutput {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;     // standard output, capped
};

// A helper that hangs (a service manager that does not answer) must not hold the caller's locks for good.
inline constexpr std::chrono::milliseconds kProcessTimeLimit{10000};

// argv[0] is looked up on PATH. Standard input is /dev/null, standard error is dropped. The program runs in
// a process group of its own; past the limit the group is killed, the program reaped, and the error says
// it timed out.
std::expected<ProcessOutput, std::string> run_process(const std::vector<std::string>& argv,
                                                      std::chrono::milliseconds limit);
// With kProcessTimeLimit.
std::expected<ProcessOutput, std::string> run_process(const std::vector<std::string>& argv);

#ifdef WEXO_TEST_SEAMS
namespace testing {
// Replaces kProcessTimeLimit for the calls without a limit of their own (zero: back to it).
void set_process_time_limit(std::chrono::milliseconds limit);
}  // namespace testing
#endif

}  // namespace wexo::platform
