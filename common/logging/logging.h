#ifndef COMMON_LOGGING_LOGGING_H_
#define COMMON_LOGGING_LOGGING_H_

#include <glog/logging.h>

namespace comm {

// Sets glog up for this module once per process: every message (INFO and up)
// also copied to stderr, files in "log/" beside the module (created one level
// deep), `program_name` naming them. When no file can be made there, the
// files go to $XDG_STATE_HOME/varno/log (~/.local/state/varno/log), said once
// in the log. Messages written before the set-up reach the files too, and
// this program's files not written to for log_keep_days days are removed. A
// second call changes nothing; so does a call in a process whose host already
// initialised glog, which keeps its own flags and set-up. Thread-safe.
void SetUpLogging(const char* program_name);
// Undoes SetUpLogging once; does nothing when SetUpLogging did not initialise
// glog itself. Logging is not set up again after it.
void ShutDownLogging();

}  // namespace comm

#endif  // COMMON_LOGGING_LOGGING_H_
