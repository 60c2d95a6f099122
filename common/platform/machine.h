#ifndef COMMON_PLATFORM_MACHINE_H_
#define COMMON_PLATFORM_MACHINE_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/platform/process.h"

namespace comm {
namespace platform {

// The system commands that describe the hardware when no direct reader
// answers. Each prints a key line followed by one value line per device.
enum class SystemCommand {
  kBoardSerialNumber,  // key "SerialNumber": serial of the main board
  kDiskSerialNumber,   // key "SerialNumber": serial of every disk
  kDiskPnpDeviceId,    // key "PNPDeviceID": bus, model and place of every disk
};

enum class AdapterKind { kEthernet, kWireless, kOther };

struct NetworkAdapter {
  std::string name;
  AdapterKind kind = AdapterKind::kOther;
  std::vector<unsigned char> address;  // hardware address, as long as it is
  std::vector<std::string> ipv4;       // dotted addresses, in system order
};

enum class AdapterQuery {
  kOk,
  kNoMemory,         // the system could not build its list
  kNoMemoryForCopy,  // our copy of the list could not be allocated
  kFailed,           // the system refused the query
};

// Where a machine reader takes its answers from. The defaults read the real
// machine; tests point `root` at a fixture tree and replace commands.
struct MachineOptions {
  // Prefix of every file path read (sysfs, os-release); "" is the real root.
  std::string root;
  // Replacement argv for a command of the table; the key line of the table
  // entry is kept, so a replacement prints value lines only, and the output
  // is read as the table's own command's would be: the disk commands'
  // rows start with the removable flag (0 or 1).
  std::map<SystemCommand, std::vector<std::string>> commands;
  ProcessLimits command_limits;
};

// Reads the facts about this machine that identify the workstation. Readers
// never change the machine. Thread-compatible: const methods only.
class MachineReader {
 public:
  virtual ~MachineReader() = default;

  // The reader of the real machine; lives for the whole process.
  static const MachineReader& Default();

  // The serial field of the first physical disk as the device reports it
  // (leading blanks included, up to its end or a zero byte, without the line
  // end of the file that carries it). False when there is no such disk or it
  // reports no serial.
  virtual bool DiskSerialField(std::string* serial) const = 0;

  // The serial of the main board as the firmware reports it, without its
  // line end. False when it cannot be read (often: not root) or is empty.
  virtual bool BoardSerialField(std::string* serial) const = 0;

  // The processor signature: 16 uppercase hexadecimal digits (x86: CPUID
  // leaf 1 EAX then EDX; ARM64: the MIDR register). Always available; zeros
  // when the processor cannot be asked.
  virtual std::string CpuSignature() const = 0;

  // Network adapters in the kernel's interface order.
  virtual AdapterQuery Adapters(
      std::vector<NetworkAdapter>* adapters) const = 0;

  // The computer name; false when the system cannot give it.
  virtual bool HostName(std::string* name) const = 0;

  // The human-readable name of the operating system (os-release's
  // PRETTY_NAME, UTF-8), else the kernel's name and release.
  virtual std::string OsName() const = 0;

  // Runs a command of the table. When it exits with 0, `output` is its key
  // line followed by what it printed (at most the limit of bytes). False, with
  // `error`, when it cannot be run, fails, or does not end in time; `status`
  // (may be null) tells which.
  virtual bool RunCommand(SystemCommand command, std::string* output,
                          ProcessStatus* status, std::string* error) const = 0;
};

// A reader of the real machine configured by `options`.
std::unique_ptr<MachineReader> NewMachineReader(const MachineOptions& options);

// The key that a command of the table prints on its first line.
const char* SystemCommandKey(SystemCommand command);

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_MACHINE_H_
