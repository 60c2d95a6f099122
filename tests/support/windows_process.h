#ifndef TESTS_SUPPORT_WINDOWS_PROCESS_H_
#define TESTS_SUPPORT_WINDOWS_PROCESS_H_

// Windows only: the programs a test starts and keeps running while it
// talks to them (the service simulator, a HIS process), where Linux has
// posix_spawn and fork.

#include <string>
#include <utility>
#include <vector>

namespace varno_test {

class WindowsProcess {
 public:
  // Environment changes for the child: NAME=VALUE, an empty VALUE removes
  // NAME.
  using Environment = std::vector<std::pair<std::string, std::string>>;

  WindowsProcess() = default;
  // Ends a child still running, with everything it started.
  ~WindowsProcess();
  WindowsProcess(const WindowsProcess&) = delete;
  WindowsProcess& operator=(const WindowsProcess&) = delete;

  // Starts `argv` (argv[0] a full path) with our environment changed by
  // `environment`, in `directory` (empty: ours). With `capture_output` its
  // standard output comes to ReadLine; else it shares ours, and both
  // standard error. The child and what it starts are in a job that ends
  // with us.
  bool Start(const std::vector<std::string>& argv,
             const Environment& environment, const std::string& directory,
             bool capture_output, std::string* error);
  bool running() const;

  // The first line of the captured output without its line end, waiting up
  // to `timeout_ms`; false with `error` set when the child ended first or
  // the time ran out.
  bool ReadLine(int timeout_ms, std::string* line, std::string* error);
  // Closes our end of the captured output: later writes of the child fail.
  void CloseOutput();

  // Waits up to `timeout_ms` for the child to end; true with its exit code
  // when it did.
  bool Wait(int timeout_ms, unsigned long* exit_code);
  // Ends the child and everything it started, and waits for that.
  void Kill();

 private:
  void* process_ = nullptr;
  void* job_ = nullptr;
  void* output_ = nullptr;
  std::string pending_;
};

}  // namespace varno_test

#endif  // TESTS_SUPPORT_WINDOWS_PROCESS_H_
