#ifndef COMMON_LOGGING_LOGGING_H_
#define COMMON_LOGGING_LOGGING_H_

#include <glog/logging.h>

namespace comm {

// Sets glog up for this module once per process: everything also copied to
// stderr, files in "log/" beside the module, `program_name` naming them. A
// second call, or a host that already initialised glog, changes nothing.
void SetUpLogging(const char* program_name);
// Undoes SetUpLogging once; does nothing when SetUpLogging did not initialise.
void ShutDownLogging();

}  // namespace comm

#endif  // COMMON_LOGGING_LOGGING_H_
