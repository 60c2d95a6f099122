#ifndef COMMON_PLATFORM_MACHINE_INTERNAL_H_
#define COMMON_PLATFORM_MACHINE_INTERNAL_H_

// Internal to the platform layer: what the machine readers of every system
// share. Each system's machine file defines its command table; machine.cc
// runs it and reads the x86 processor signature.

#include <string>
#include <vector>

#include "common/platform/machine.h"

namespace comm {
namespace platform {
namespace machine_commands {

struct CommandEntry {
  SystemCommand command;
  const char* key;
  std::vector<std::string> argv;
};

// This system's table.
const std::vector<CommandEntry>& CommandTable();

// The entry of `command`; null when the table has none.
const CommandEntry* FindCommand(SystemCommand command);

// Runs `command`, or the replacement `options` give for it. True when it
// exited with 0: `printed` is what it printed, `entry` its table entry and
// `replaced` whether `options` replaced it. Otherwise false, with `status`
// (never null) and `error` (may be null) as MachineReader::RunCommand tells.
bool RunTableCommand(const MachineOptions& options, SystemCommand command,
                     std::string* printed, const CommandEntry** entry,
                     bool* replaced, ProcessStatus* status, std::string* error);

}  // namespace machine_commands

// CPUID leaf 1, EAX then EDX, with its source; false with the reason on a
// processor (or a build for one) that has no such leaf.
bool X86CpuSignature(unsigned long long* signature, FieldOrigin* origin);

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_MACHINE_INTERNAL_H_
