#ifndef CLI_RUNNER_H_
#define CLI_RUNNER_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "cli/exports.h"
#include "cli/steps.h"

namespace varno {
namespace cli {

struct RunOptions {
  // Handed to business_handle and settle_handle as the size of their result
  // buffer, which is allocated with that many bytes (none when not positive).
  int result_size = 1 << 20;
  // Size of every other output buffer: the library writes those without a
  // size, so they must hold the longest text that can come back.
  size_t buffer_size = 64 * 1024;
  // Inputs are UTF-8 and go to the library in the HIS code page
  // (comm::platform::HisCharset()); outputs come back in that code page and
  // are printed as UTF-8. Off: bytes pass unchanged both ways.
  bool convert = true;
  // Run the remaining steps after a failed one.
  bool keep_going = false;
};

// Calls the exports step by step within this process, printing for each
// step its number, name, return code and its outputs (the error text when it
// failed). `exports` and `out` must outlive this object. Caller's thread only,
// as the library demands.
class Runner {
 public:
  Runner(const Exports* exports, const RunOptions& options, std::ostream* out);
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Runs `steps` in order, stopping after the first failed one unless
  // `keep_going`. Returns the number of failed steps.
  int Run(const std::vector<Step>& steps);

  // Runs one step. True when the export returned 0 and kept within its
  // buffers.
  bool RunStep(const Step& step, int number);

 private:
  const Exports* exports_;
  RunOptions options_;
  std::ostream* out_;
};

}  // namespace cli
}  // namespace varno

#endif  // CLI_RUNNER_H_
