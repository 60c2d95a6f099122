/*
 * Stands in for platform::MachineReader. Each query answers from public fields that a test sets
 * directly. RunCommand looks the command up in a map of canned results and logs every call in
 * runs, so a test can check both the answers and which commands the code tried, in order. By
 * default the disk and board serials are unreadable, there are no adapters and no commands, but a
 * CPU signature, host name and OS name are present. MakeAdapter builds entries for the adapters
 * list.
 */
#ifndef TESTS_COMMON_FINGERPRINT_FAKE_MACHINE_READER_H_
#define TESTS_COMMON_FINGERPRINT_FAKE_MACHINE_READER_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/machine.h"

namespace comm {
namespace testing {

// A machine that answers from canned values and remembers which commands ran.
// By default nothing can be read and no command exists.
class FakeMachineReader : public platform::MachineReader {
 public:
  // A run succeeds only with kExited and exit code 0. Any other status or code yields "command
  // failed" and no output.
  struct CannedCommand {
    platform::ProcessStatus status = platform::ProcessStatus::kExited;
    int exit_code = 0;
    std::string output;  // printed after the key line when the run succeeds
  };

  bool has_disk_field = false;
  std::string disk_field;
  platform::FieldOrigin disk_origin;
  bool has_board_field = false;
  std::string board_field;
  platform::FieldOrigin board_origin;
  // The same signature as kSignature in the fingerprint tests, whose expected digests are built
  // from it.
  std::string cpu = "000306A9BFEBFBFF";
  platform::FieldOrigin cpu_origin = {
      "CPUID leaf 1 (EAX, EDX)",
      "the processor's own signature, the same for every user"};
  platform::AdapterQuery adapter_query = platform::AdapterQuery::kOk;
  std::vector<platform::NetworkAdapter> adapters;
  bool has_host_name = true;
  std::string host_name = "WS-0001";
  std::string os_name = "Debian GNU/Linux 12 (bookworm)";
  // A command without an entry cannot be found. The output of an entry is
  // the whole output, key line included, so tests can also leave the key out.
  std::map<platform::SystemCommand, CannedCommand> commands;
  // Mutable because the overrides are const. RunCommand appends before looking the command up, so
  // missing and failing commands are recorded too.
  mutable std::vector<platform::SystemCommand> runs;

  // Sets only the output. Status and exit code keep their current values, which for a new entry
  // mean a successful run.
  void SetCommand(platform::SystemCommand command, const std::string& output) {
    commands[command].output = output;
  }

  // The serial is written only when the field exists, so the caller's value survives a miss.
  // origin is written even then, whenever it is non-null.
  bool DiskSerialField(std::string* serial,
                       platform::FieldOrigin* origin) const override {
    if (has_disk_field) *serial = disk_field;
    if (origin != nullptr) *origin = disk_origin;
    return has_disk_field;
  }
  bool BoardSerialField(std::string* serial,
                        platform::FieldOrigin* origin) const override {
    if (has_board_field) *serial = board_field;
    if (origin != nullptr) *origin = board_origin;
    return has_board_field;
  }
  std::string CpuSignature(platform::FieldOrigin* origin) const override {
    if (origin != nullptr) *origin = cpu_origin;
    return cpu;
  }
  platform::AdapterQuery Adapters(
      std::vector<platform::NetworkAdapter>* list) const override {
    // The list is replaced only for kOk. After an error result the caller's vector is left as it
    // was.
    if (adapter_query == platform::AdapterQuery::kOk) *list = adapters;
    return adapter_query;
  }
  bool HostName(std::string* name) const override {
    if (has_host_name) *name = host_name;
    return has_host_name;
  }
  std::string OsName() const override { return os_name; }
  bool RunCommand(platform::SystemCommand command, std::string* output,
                  platform::ProcessStatus* status,
                  std::string* error) const override {
    runs.push_back(command);
    platform::ProcessStatus ignored;
    // status may be null and is then absorbed by a local. error and output are written without
    // such a check, so callers must pass both.
    if (status == nullptr) status = &ignored;
    auto found = commands.find(command);
    if (found == commands.end()) {
      *status = platform::ProcessStatus::kSpawnFailed;
      *error = "command not found";
      return false;
    }
    *status = found->second.status;
    if (found->second.status != platform::ProcessStatus::kExited ||
        found->second.exit_code != 0) {
      *error = "command failed";
      return false;
    }
    *output = found->second.output;
    return true;
  }
};

inline platform::NetworkAdapter MakeAdapter(const std::string& name,
                                            platform::AdapterKind kind,
                                            std::vector<unsigned char> address,
                                            std::vector<std::string> ipv4) {
  platform::NetworkAdapter adapter;
  adapter.name = name;
  adapter.kind = kind;
  adapter.address = std::move(address);
  adapter.ipv4 = std::move(ipv4);
  return adapter;
}

}  // namespace testing
}  // namespace comm

#endif  // TESTS_COMMON_FINGERPRINT_FAKE_MACHINE_READER_H_
