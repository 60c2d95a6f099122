#ifndef COMMON_LOGGING_LOGGING_H_
#define COMMON_LOGGING_LOGGING_H_

#include <glog/logging.h>

#include <string>

namespace comm {

// The logging settings (log_target, log_dir, log_keep_days), each asked for
// only when the set-up needs it, so that a reading that has something to say
// of its value says it where it always did: into the set-up's own log, or
// nowhere when the host owns glog.
class LogSettings {
 public:
  virtual std::string Target() const = 0;
  virtual std::string Folder() const = 0;
  virtual int KeepDays() const = 0;

 protected:
  virtual ~LogSettings() = default;
};

// Sets glog up for this module once per process: every message (INFO and up)
// goes to stderr and where log_target says, `program_name` naming the lines.
// The settings come from `settings`.
// "files" (the default): one file per program, user and day,
// "<program>.<user>.<yyyymmdd>.log", in the folder log_dir names (made when
// missing; it must be absolute and outside /usr), else /var/log/varno, else,
// when no file can be made there, $XDG_STATE_HOME/varno/log
// (~/.local/state/varno/log), the reason said once in the log. "journald":
// the system journal (journal::SocketPath()); files instead when it is not
// there. Messages written before the set-up reach the outputs too, and this
// program's files not written to for log_keep_days days are removed. A
// second call changes nothing; so does a call in a process whose host
// already initialised glog, which keeps its own flags and set-up.
// Thread-safe.
void SetUpLogging(const char* program_name, const LogSettings& settings);
// The folder the log files go to when it can be written: the one `setting`
// (log_dir) names, with a trailing "/", else /var/log/varno/. Empty, with
// `problem` set, for a setting that is not an absolute path or lies under
// /usr.
std::string PreferredLogDirectory(const std::string& setting,
                                  std::string* problem);

// Undoes SetUpLogging once; does nothing when SetUpLogging did not initialise
// glog itself. Logging is not set up again after it.
void ShutDownLogging();

}  // namespace comm

#endif  // COMMON_LOGGING_LOGGING_H_
