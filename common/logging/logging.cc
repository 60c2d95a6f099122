#include "common/logging/logging.h"

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "common/config/ManagerConfig.h"
#include "common/platform/files.h"
#include "common/platform/library.h"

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

// Messages written before the set-up: glog copies them to standard error
// only, so they are kept here until there are files to write them to.
class EarlyMessages : public google::LogSink {
 public:
  struct Message {
    google::LogSeverity severity;
    std::string file;
    int line;
    std::string text;
  };

  EarlyMessages() { google::AddLogSink(this); }
  ~EarlyMessages() override { Stop(); }

  void send(google::LogSeverity severity, const char* /*full_filename*/,
            const char* base_filename, int line,
            const google::LogMessageTime& /*time*/, const char* message,
            size_t message_len) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A bound, in case set-up never comes and something logs in a loop.
    if (stopped_ || kept_.size() >= kMaxKept) return;
    kept_.push_back({severity, base_filename, line,
                     std::string(message, message_len)});
  }

  // No more keeping; the messages kept so far.
  std::vector<Message> Stop() {
    bool remove = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      remove = !stopped_;
      stopped_ = true;
    }
    // glog holds its own lock while it calls send(), which takes ours: so
    // ours is never held while asking glog for its lock.
    if (remove) google::RemoveLogSink(this);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Message> kept;
    kept.swap(kept_);
    return kept;
  }

 private:
  static constexpr size_t kMaxKept = 1000;
  std::mutex mutex_;
  bool stopped_ = false;
  std::vector<Message> kept_;
};

// Registered when the module is loaded, before any of its code can log.
EarlyMessages early_messages;

// Every missing level of `directory` (absolute, ending in "/") created.
bool EnsureDirectories(const std::string& directory) {
  for (size_t slash = directory.find('/', 1); slash != std::string::npos;
       slash = directory.find('/', slash + 1)) {
    if (!platform::EnsureDirectory(directory.substr(0, slash))) return false;
  }
  return true;
}

// The folder beside the module when files can be made there, else the
// user's state directory. `reason` says why the first was passed over.
std::string ChooseLogDirectory(std::string* reason) {
  std::string beside = config::GetModuleDirectory() + "log/";
  // Without the folder glog writes no files, and nothing else changes.
  platform::EnsureDirectory(beside);
  if (platform::ProbeWritableDirectory(beside, reason)) return beside;
  std::string state = platform::UserStateDirectory();
  if (state.empty()) return beside;
  std::string fallback = state + "/varno/log/";
  if (!EnsureDirectories(fallback)) return beside;
  return fallback;
}

// Removes this program's log files not written to for `days` days. glog
// names them "<program>.<host>.<user>.log.<severity>.<time>.<pid>".
void RemoveOldLogFiles(const std::string& directory, const std::string& program,
                       int days) {
  const long long oldest =
      static_cast<long long>(std::time(nullptr)) - days * 86400LL;
  const std::string prefix = program + ".";
  for (const std::string& name : platform::ListDirectory(directory)) {
    if (name.compare(0, prefix.size(), prefix) != 0 ||
        name.find(".log.") == std::string::npos) {
      continue;
    }
    platform::PathFacts facts = platform::StatPath(directory + name);
    if (facts.regular && facts.modified < oldest) {
      platform::RemoveFile(directory + name);
    }
  }
}

}  // namespace

void SetUpLogging(const char* program_name) {
  std::lock_guard<std::mutex> lock(StateMutex());
  if (State() != LoggingState::kNotSetUp) return;
  if (google::IsGoogleLoggingInitialized()) {
    // The host (or another module sharing the glog library) owns the set-up;
    // changing its flags or initialising twice would disturb it.
    early_messages.Stop();
    State() = LoggingState::kOwnedByHost;
    return;
  }
  std::string unwritable;
  std::string directory = ChooseLogDirectory(&unwritable);
  FLAGS_log_dir = directory;
  ProgramName() = program_name != nullptr ? program_name : "";
  google::InitGoogleLogging(ProgramName().c_str());
  State() = LoggingState::kOwnedByUs;
  // glog keeps state for the life of the process that its shut-down does
  // not free: unloaded with this library, as a HIS that unloads us would
  // unload it, that memory would be lost at every load. It stays, and a
  // later load of this library sets it up again.
  platform::KeepLibraryLoaded(
      reinterpret_cast<const void*>(&google::IsGoogleLoggingInitialized));

  // Standard error has had the early messages already.
  FLAGS_stderrthreshold = google::GLOG_FATAL;
  for (const EarlyMessages::Message& message : early_messages.Stop()) {
    google::LogMessage(message.file.c_str(), message.line,
                       message.severity < google::GLOG_ERROR
                           ? message.severity
                           : google::GLOG_ERROR)
            .stream()
        << "(before logging was set up) " << message.text;
  }
  FLAGS_stderrthreshold = google::GLOG_INFO;
  if (!unwritable.empty()) {
    LOG(INFO) << "log folder " << config::GetModuleDirectory()
              << "log/ cannot be written (" << unwritable << "); logging to "
              << directory;
  }
  RemoveOldLogFiles(directory, ProgramName(),
                    config::ManagerConfig::Instance().GetLogKeepDays());
}

void ShutDownLogging() {
  std::lock_guard<std::mutex> lock(StateMutex());
  if (State() == LoggingState::kOwnedByUs) google::ShutdownGoogleLogging();
  if (State() != LoggingState::kNotSetUp) State() = LoggingState::kShutDown;
}

}  // namespace comm
