// A program that logs the way the library does, for tests that need the
// logging code in a directory of their choosing: copied there, it takes that
// directory for its own. Writes one message before the set-up and one after.

#include "common/logging/logging.h"

int main() {
  LOG(INFO) << "probe: before the set-up";
  comm::SetUpLogging("logging_probe");
  LOG(INFO) << "probe: after the set-up";
  comm::ShutDownLogging();
  return 0;
}
