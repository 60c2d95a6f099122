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
// The main board has no command: every board command reads what only root
// may read, and a value only some users see would give one machine two
// identities.
enum class SystemCommand {
  kDiskSerialNumber,  // key "SerialNumber": serial of every fixed disk
  kDiskPnpDeviceId,   // key "PNPDeviceID": bus, model and place of every disk
};

// Where a serial field came from and why that device and that source were
// the ones asked, in words for the people who compare two machines or two
// users. When no field is found, `source` is empty and `reason` says why.
struct FieldOrigin {
  std::string source;  // the file read, e.g. "/sys/block/vda/serial"
  std::string reason;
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

// The processor families whose signature a reader knows how to read.
enum class ProcessorFamily { kX86, kArm64 };

// The family this code is built for; other processors are read as ARM64.
constexpr ProcessorFamily kBuiltForProcessor =
#if defined(__x86_64__) || defined(__i386__)
    ProcessorFamily::kX86;
#else
    ProcessorFamily::kArm64;
#endif

// Where a machine reader takes its answers from. The defaults read the real
// machine; tests point `root` at a fixture tree and replace commands.
struct MachineOptions {
  // Prefix of every file path read (sysfs, os-release); "" is the real root.
  std::string root;
  // How the processor signature is read. ARM64's comes from files below
  // `root`, so a fixture tree can stand for an ARM64 machine on any host;
  // x86's comes from the processor itself.
  ProcessorFamily processor = kBuiltForProcessor;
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

  // The serial field of the workstation's system disk as the device reports
  // it (leading blanks included, up to its end or a zero byte, without the
  // line end of the file that carries it). The system disk is the fixed
  // physical disk that holds the root file system, else a fixed rule; only
  // sources every user may read count, so every user and root get the same
  // answer, and disks that come and go (USB, SD cards, network disks) never
  // answer. False when there is no such disk or it reports no serial.
  // `origin` (may be null) tells the source and the reasons either way.
  virtual bool DiskSerialField(std::string* serial,
                               FieldOrigin* origin) const = 0;

  // The serial of the main board, without its line end, from a source every
  // user may read. False when there is none or it is empty; `origin` (may be
  // null) says why.
  virtual bool BoardSerialField(std::string* serial,
                                FieldOrigin* origin) const = 0;

  // The processor signature: 16 uppercase hexadecimal digits (x86: CPUID
  // leaf 1 EAX then EDX; ARM64: the MIDR register). Always available; zeros
  // when the processor cannot be asked. `origin` (may be null) tells the
  // source that answered and why, or, with zeros, why none did.
  virtual std::string CpuSignature(FieldOrigin* origin) const = 0;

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

// The table's command line of `command`, its words joined by blanks.
std::string SystemCommandLine(SystemCommand command);

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_MACHINE_H_
