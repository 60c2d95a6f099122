#include "common/logging/logging.h"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/logging/journal.h"
#include "common/logging/log_output.h"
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

// The folder the package makes for every user's files (mode 3777: anyone
// may add files, nobody may remove another's, the files take its group).
constexpr char kSharedLogDirectory[] = "/var/log/varno/";
constexpr char kUsr[] = "/usr/";
constexpr char kFiles[] = "files";
constexpr char kJournald[] = "journald";

// Where the files go when the preferred folder cannot be written:
// $XDG_STATE_HOME/varno/log/ (~/.local/state/varno/log/); empty without a
// home.
std::string FallbackLogDirectory() {
  const std::string state = platform::UserStateDirectory();
  return state.empty() ? std::string() : state + "/varno/log/";
}

// The preferred folder (made when log_dir names one that is missing) when
// files can be made there, else the user's state folder; empty when none
// can be had. `notice` says why the preferred one was passed over.
std::string ChooseLogDirectory(const std::string& setting,
                               std::string* notice) {
  std::string reason;
  const std::string first = PreferredLogDirectory(setting, &reason);
  if (reason.empty()) {
    if (!setting.empty()) platform::EnsureDirectories(first);
    if (platform::ProbeWritableDirectory(first, &reason)) return first;
  }
  std::string fallback = FallbackLogDirectory();
  if (!fallback.empty() && !platform::EnsureDirectories(fallback)) {
    fallback.clear();
  }
  *notice = "log folder " + (first.empty() ? setting : first) +
            " cannot be used (" + reason + "); logging to " +
            (fallback.empty() ? std::string("standard error alone") : fallback);
  return fallback;
}

// Removes this program's log files not written to for `days` days: the
// daily files "<program>.<user>.<yyyymmdd>.log", and the per-process files
// of earlier versions, "<program>.<host>.<user>.log.<severity>.<time>.<pid>".
// Files of other users in the shared folder are theirs to remove.
void RemoveOldLogFiles(const std::string& directory, const std::string& program,
                       int days) {
  const long long oldest =
      static_cast<long long>(std::time(nullptr)) - days * 86400LL;
  const std::string prefix = program + ".";
  const std::string daily = ".log";
  for (const std::string& name : platform::ListDirectory(directory)) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const bool ours =
        name.find(".log.") != std::string::npos ||
        (name.size() > daily.size() &&
         name.compare(name.size() - daily.size(), daily.size(), daily) == 0);
    if (!ours) continue;
    platform::PathFacts facts = platform::StatPath(directory + name);
    if (facts.regular && facts.modified < oldest) {
      platform::RemoveFile(directory + name);
    }
  }
}

// The lines' way out: made at the set-up, freed at the shut-down once glog
// lets go of it, else kept to the end of the process, whose last messages
// may still need it.
LogOutput*& Output() {
  static LogOutput* output = nullptr;
  return output;
}

}  // namespace

std::string PreferredLogDirectory(const std::string& setting,
                                  std::string* problem) {
  if (setting.empty()) return kSharedLogDirectory;
  std::string folder = setting;
  if (folder.back() != '/') folder += '/';
  if (!std::filesystem::path(folder).is_absolute()) {
    *problem = "log_dir is not an absolute path";
    return std::string();
  }
  if (folder.compare(0, sizeof(kUsr) - 1, kUsr) == 0) {
    *problem = "/usr holds the installed software, never its logs";
    return std::string();
  }
  return folder;
}

void SetUpLogging(const char* program_name, const LogSettings& settings) {
  std::lock_guard<std::mutex> lock(StateMutex());
  if (State() != LoggingState::kNotSetUp) return;
  if (google::IsGoogleLoggingInitialized()) {
    // The host (or another module sharing the glog library) owns the set-up;
    // changing its flags or initialising twice would disturb it.
    early_messages.Stop();
    State() = LoggingState::kOwnedByHost;
    return;
  }
  const std::string target = settings.Target();
  std::string journal_socket;
  std::string notice;
  if (target.find(kJournald) != std::string::npos) {
    journal_socket = journal::SocketPath();
    if (target.find(kFiles) == std::string::npos &&
        !platform::StatPath(journal_socket).exists) {
      notice = "log_target \"journald\": no journal at " + journal_socket +
               "; logging to files";
      journal_socket.clear();
    }
  }
  std::string directory;
  if (target.find(kFiles) != std::string::npos || journal_socket.empty()) {
    std::string passed_over;
    directory = ChooseLogDirectory(settings.Folder(), &passed_over);
    if (!passed_over.empty()) {
      notice += (notice.empty() ? "" : "; ") + passed_over;
    }
  }
  ProgramName() = program_name != nullptr ? program_name : "";
  google::InitGoogleLogging(ProgramName().c_str());
  State() = LoggingState::kOwnedByUs;
  // glog keeps state for the life of the process that its shut-down does
  // not free: unloaded with this library, as a HIS that unloads us would
  // unload it, that memory would be lost at every load. It stays, and a
  // later load of this library sets it up again.
  platform::KeepLibraryLoaded(
      reinterpret_cast<const void*>(&google::IsGoogleLoggingInitialized));
  // glog's own files (one per severity and process, with links) give way
  // to the output's: one file per program, user and day.
  for (google::LogSeverity severity = google::GLOG_INFO;
       severity < google::NUM_SEVERITIES; ++severity) {
    google::SetLogDestination(severity, "");
  }
  Output() = new LogOutput(ProgramName(), directory, journal_socket);
  google::AddLogSink(Output());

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
  if (!notice.empty()) LOG(INFO) << notice;
  if (!directory.empty()) {
    RemoveOldLogFiles(directory, ProgramName(), settings.KeepDays());
  }
}

void ShutDownLogging() {
  std::lock_guard<std::mutex> lock(StateMutex());
  if (State() == LoggingState::kOwnedByUs) {
    google::RemoveLogSink(Output());
    delete Output();
    Output() = nullptr;
    google::ShutdownGoogleLogging();
  }
  if (State() != LoggingState::kNotSetUp) State() = LoggingState::kShutDown;
}

}  // namespace comm
