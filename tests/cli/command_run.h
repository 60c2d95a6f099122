#ifndef TESTS_CLI_COMMAND_RUN_H_
#define TESTS_CLI_COMMAND_RUN_H_

#include <string>
#include <vector>

#include "common/platform/process.h"

namespace varno_test {

// What one varnoctl command line gave back.
struct CommandRun {
  int exit_code = -1;
  // Standard output and standard error together, or why it did not run.
  std::string output;
};

// Runs `argv` (argv[0] absolute, or a system program such as "env") and
// takes its output, up to 1 MiB.
inline CommandRun RunCommand(const std::vector<std::string>& argv,
                             int timeout_ms) {
  comm::platform::ProcessLimits limits;
  limits.timeout_ms = timeout_ms;
  limits.max_output = 1 << 20;
  comm::platform::ProcessResult result;
  std::string error;
  CommandRun run;
  if (!comm::platform::RunProcess(argv, limits, &result, &error) ||
      result.status != comm::platform::ProcessStatus::kExited) {
    run.output = "varnoctl did not run: " + error + result.output;
    return run;
  }
  run.exit_code = result.exit_code;
  run.output = result.output;
  return run;
}

}  // namespace varno_test

#endif  // TESTS_CLI_COMMAND_RUN_H_
