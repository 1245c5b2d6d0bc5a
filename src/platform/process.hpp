// Running a helper program with an argument vector (never through a shell) and collecting its output.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace wexo::platform {

struct ProcessOutput {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;     // standard output, capped
};

// argv[0] is looked up on PATH. Standard input is /dev/null, standard error is dropped.
std::expected<ProcessOutput, std::string> run_process(const std::vector<std::string>& argv);

}  // namespace wexo::platform
