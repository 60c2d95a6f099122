// What the machine readers of every system share: the reader of the real
// machine, running the command table, CPUID.

#include "common/platform/machine.h"

#include "common/platform/machine_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace comm {
namespace platform {
namespace machine_commands {

// Scans this system's table in order and returns the first entry with a matching command, so a
// later duplicate is never reached.
const CommandEntry* FindCommand(SystemCommand command) {
  for (const CommandEntry& entry : CommandTable()) {
    if (entry.command == command) return &entry;
  }
  return nullptr;
}

// `entry` and `status` are set on every path; `replaced` is set only once the command is found,
// and `printed` only on success.
bool RunTableCommand(const MachineOptions& options, SystemCommand command,
                     std::string* printed, const CommandEntry** entry,
                     bool* replaced, ProcessStatus* status,
                     std::string* error) {
  *entry = FindCommand(command);
  if (*entry == nullptr) {
    *status = ProcessStatus::kSpawnFailed;
    if (error != nullptr) *error = "unknown command";
    return false;
  }
  // A replacement swaps only the argv: the table entry, and with it the key line, is still handed
  // back.
  const auto replacement = options.commands.find(command);
  *replaced = replacement != options.commands.end();
  const std::vector<std::string>& argv =
      *replaced ? replacement->second : (*entry)->argv;
  ProcessResult result;
  std::string detail;
  // RunProcess fails only when nothing started, so its own status (pipe or spawn failure) is
  // passed on.
  if (!RunProcess(argv, options.command_limits, &result, &detail)) {
    *status = result.status;
    if (error != nullptr) *error = detail;
    return false;
  }
  *status = result.status;
  // Anything but a clean exit with 0 counts as failure; a timeout gets its own words, any other
  // case names the exit code, as in "prog: failed (2)".
  if (result.status != ProcessStatus::kExited || result.exit_code != 0) {
    if (error != nullptr) {
      *error = argv[0] +
               (result.status == ProcessStatus::kTimedOut
                    ? std::string(": no end within the time limit")
                    : ": failed (" + std::to_string(result.exit_code) + ")");
    }
    return false;
  }
  // Swapping hands the output over without copying its buffer.
  printed->swap(result.output);
  return true;
}

}  // namespace machine_commands

bool X86CpuSignature(unsigned long long* signature, FieldOrigin* origin) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    *signature = (static_cast<unsigned long long>(eax) << 32) | edx;
    origin->source = "CPUID leaf 1 (EAX, EDX)";
    origin->reason = "the processor's own signature, the same for every user";
    return true;
  }
  // `signature` is left untouched when there is no leaf 1.
  origin->reason = "the processor has no CPUID leaf 1";
#else
  (void)signature;
  origin->reason = "CPUID is asked of x86 processors only";
#endif
  return false;
}

// Built on the first call; C++11 makes that initialisation thread-safe.
const MachineReader& MachineReader::Default() {
  // Destroyed with the module: a host that unloads the library must get its
  // memory back.
  static const std::unique_ptr<MachineReader> reader =
      NewMachineReader(MachineOptions());
  return *reader;
}

const char* SystemCommandKey(SystemCommand command) {
  const machine_commands::CommandEntry* entry =
      machine_commands::FindCommand(command);
  // A command the table lacks gets an empty key.
  return entry != nullptr ? entry->key : "";
}

std::string SystemCommandLine(SystemCommand command) {
  const machine_commands::CommandEntry* entry =
      machine_commands::FindCommand(command);
  std::string line;
  if (entry == nullptr) return line;
  for (const std::string& word : entry->argv) {
    // Words are joined with one blank and no quoting, so {"a", "b c"} gives "a b c".
    line += (line.empty() ? "" : " ") + word;
  }
  return line;
}

}  // namespace platform
}  // namespace comm
