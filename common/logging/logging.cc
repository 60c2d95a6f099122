#include "common/logging/logging.h"

#include <mutex>
#include <string>

#include "common/config/ManagerConfig.h"
#include "common/platform/files.h"

namespace comm {
namespace {

enum class LoggingState {
  kNotSetUp,
  kOwnedByUs,    // we initialised glog and shut it down
  kOwnedByHost,  // the host had initialised glog; we leave it alone
  kShutDown,
};

std::mutex& StateMutex() {
  static std::mutex mutex;
  return mutex;
}

LoggingState& State() {
  static LoggingState state = LoggingState::kNotSetUp;
  return state;
}

// glog keeps the pointer handed to InitGoogleLogging, so the name must live
// until the shut-down.
std::string& ProgramName() {
  static std::string name;
  return name;
}

}  // namespace

void SetUpLogging(const char* program_name) {
  std::lock_guard<std::mutex> lock(StateMutex());
  if (State() != LoggingState::kNotSetUp) return;
  if (google::IsGoogleLoggingInitialized()) {
    // The host (or another module sharing the glog library) owns the set-up;
    // changing its flags or initialising twice would disturb it.
    State() = LoggingState::kOwnedByHost;
    return;
  }
  FLAGS_stderrthreshold = google::GLOG_INFO;
  std::string directory = config::GetModuleDirectory() + "log/";
  // Without the folder glog writes no files, and nothing else changes.
  platform::EnsureDirectory(directory);
  FLAGS_log_dir = directory;
  ProgramName() = program_name != nullptr ? program_name : "";
  google::InitGoogleLogging(ProgramName().c_str());
  State() = LoggingState::kOwnedByUs;
}

void ShutDownLogging() {
  std::lock_guard<std::mutex> lock(StateMutex());
  if (State() == LoggingState::kOwnedByUs) google::ShutdownGoogleLogging();
  if (State() != LoggingState::kNotSetUp) State() = LoggingState::kShutDown;
}

}  // namespace comm
