// A program that logs the way the library does, for tests that need the
// logging code in a directory of their choosing: copied there, it takes that
// directory for its own. Writes one message before the set-up and one after,
// then the line of an export call; given a count, that many more lines.

#include <cstdlib>
#include <string>

#include "common/config/ManagerConfig.h"
#include "common/configured/configured.h"
#include "common/logging/call_line.h"
#include "common/logging/logging.h"

int main(int argc, char** argv) {
  LOG(INFO) << "probe: before the set-up";
  comm::SetUpLogging(
      "logging_probe",
      comm::ConfiguredLogSettings(comm::config::ManagerConfig::Instance()));
  LOG(INFO) << "probe: after the set-up";
  {
    comm::ExportCall call("probe_export");
    comm::NoteCallFunction("F01.02");
    comm::NoteCallFunction("F09.09");  // the first one counts
    comm::NoteCallExchange("http://user:***@127.0.0.1:1/", 500);
    comm::NoteCallExchange("http://127.0.0.1:1/", 200);
    call.Return(0);
  }
  const int count = argc > 1 ? std::atoi(argv[1]) : 0;
  const std::string filler(200, 'x');
  for (int i = 0; i < count; ++i) {
    LOG(INFO) << "probe line " << i << " " << filler << " end";
  }
  comm::ShutDownLogging();
  return 0;
}
