#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <sstream>
#include <utility>

#include "common/platform/linux/system_disk_linux.h"
#include "common/platform/machine.h"
#include "common/platform/machine_internal.h"

namespace comm {
namespace platform {
namespace machine_commands {

// RAM (1), loop (7) and optical (11) devices, removable disks and disks on a
// hot-plug bus (USB, FireWire, PCMCIA, MMC/SD) come and go; a value that
// changed with them would change the workstation's identity. lsblk cannot
// leave them out by itself, so it is asked for their RM and HOTPLUG flags
// first (see FixedDiskRows).
const std::vector<CommandEntry>& CommandTable() {
  static const std::vector<CommandEntry> table{
      {SystemCommand::kDiskSerialNumber,
       "SerialNumber",
       {"lsblk", "--nodeps", "--noheadings", "--exclude", "1,7,11", "--output",
        "RM,HOTPLUG,SERIAL"}},
      {SystemCommand::kDiskPnpDeviceId,
       "PNPDeviceID",
       {"lsblk", "--nodeps", "--noheadings", "--exclude", "1,7,11", "--output",
        "RM,HOTPLUG,SUBSYSTEMS,VENDOR,MODEL,HCTL"}},
  };
  return table;
}

}  // namespace machine_commands

namespace {

using machine_commands::CommandEntry;

// The rows of `output` whose leading RM and HOTPLUG fields are both "0",
// without those fields and the one space that follows them, so each row reads
// as lsblk prints it when the flags are not asked for. lsblk right-aligns the
// flags, so each may follow spaces. A row whose flags are not both "0" (a
// disk that comes and goes, or a row that cannot be read) is left out rather
// than guessed at.
std::string FixedDiskRows(const std::string& output) {
  std::string kept;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    const bool has_line_end = end != std::string::npos;
    if (!has_line_end) end = output.size();
    const std::string row = output.substr(start, end - start);
    start = end + 1;
    size_t after = 0;
    bool fixed = true;
    for (int flag = 0; flag < 2 && fixed; ++flag) {
      const size_t at = row.find_first_not_of(' ', after);
      if (at == std::string::npos) {
        fixed = false;
        break;
      }
      after = row.find(' ', at);
      const size_t width =
          after == std::string::npos ? row.size() - at : after - at;
      fixed = row.compare(at, width, "0") == 0;
      if (after == std::string::npos) after = row.size();
    }
    if (!fixed) continue;
    if (after < row.size()) kept.append(row, after + 1);
    if (has_line_end) kept.push_back('\n');
  }
  return kept;
}

class InterfaceAddresses {
 public:
  InterfaceAddresses() = default;
  ~InterfaceAddresses() {
    if (list_ != nullptr) freeifaddrs(list_);
  }
  InterfaceAddresses(const InterfaceAddresses&) = delete;
  InterfaceAddresses& operator=(const InterfaceAddresses&) = delete;
  ifaddrs** out() { return &list_; }
  const ifaddrs* get() const { return list_; }

 private:
  ifaddrs* list_ = nullptr;
};

// SCSI unit serial number page: code 0x80 at byte 1, length at bytes 2-3.
std::string UnitSerialFromPage(const std::string& page) {
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) {
    return std::string();
  }
  size_t length = (static_cast<unsigned char>(page[2]) << 8) |
                  static_cast<unsigned char>(page[3]);
  return FieldText(page.substr(4, length));
}

std::string Unquote(const std::string& raw) {
  std::string value = raw;
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' ||
                            value.back() == '\r')) {
    value.pop_back();
  }
  if (value.empty() || (value[0] != '"' && value[0] != '\'')) return value;
  const char quote = value[0];
  std::string out;
  for (size_t i = 1; i < value.size(); ++i) {
    char c = value[i];
    if (c == quote) break;
    if (quote == '"' && c == '\\' && i + 1 < value.size()) c = value[++i];
    out.push_back(c);
  }
  return out;
}

// A number as the kernel prints it: hexadecimal after "0x", else decimal,
// with blanks around it at most, and no greater than `limit`.
bool ParseKernelNumber(const std::string& text, unsigned long long limit,
                       unsigned long long* value) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const size_t last = text.find_last_not_of(" \t");
  std::string digits = text.substr(first, last + 1 - first);
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' &&
      (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.erase(0, 2);
  }
  unsigned long long number = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    if (number > (limit - digit) / base) return false;
    number = number * base + digit;
  }
  *value = number;
  return true;
}

// The MIDR register from the fields cpuinfo shows of the first processor
// block that has them; `fault` tells what is missing or wrong otherwise.
// cpuinfo prints the architecture field as AArch64's "8", which the register
// holds as 0xF (features described by the ID registers).
bool MidrFromCpuInfo(const std::string& cpuinfo, unsigned long long* midr,
                     std::string* fault) {
  static const char* const kFields[] = {"CPU implementer", "CPU variant",
                                        "CPU architecture", "CPU part",
                                        "CPU revision"};
  std::map<std::string, std::string> block;
  std::istringstream lines(cpuinfo);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      if (block.count(kFields[0]) != 0) break;
      block.clear();
      continue;
    }
    std::string key = line.substr(0, colon);
    key.erase(key.find_last_not_of(" \t") + 1);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    block[key] = value;
  }
  if (block.count(kFields[0]) == 0) {
    *fault = "no processor names its CPU implementer";
    return false;
  }
  // Each field's largest value, from its width in the register.
  static const unsigned long long kLimits[] = {0xFF, 0xF, 0xFF, 0xFFF, 0xF};
  unsigned long long values[5];
  for (int i = 0; i < 5; ++i) {
    const auto found = block.find(kFields[i]);
    if (found == block.end()) {
      *fault = std::string("the first processor has no ") + kFields[i];
      return false;
    }
    if (!ParseKernelNumber(found->second, kLimits[i], &values[i])) {
      *fault = std::string("the first processor's ") + kFields[i] + " (" +
               FieldText(found->second) + ") is not a number of its size";
      return false;
    }
  }
  if (values[2] != 8) {
    *fault = "the first processor's CPU architecture is " +
             std::to_string(values[2]) + ", not AArch64's 8";
    return false;
  }
  *midr = values[0] << 24 | values[1] << 20 | 0xFULL << 16 | values[3] << 4 |
          values[4];
  return true;
}

class LinuxMachineReader : public MachineReader {
 public:
  explicit LinuxMachineReader(MachineOptions options)
      : options_(std::move(options)), system_disk_(options_.root) {}
  LinuxMachineReader(const LinuxMachineReader&) = delete;
  LinuxMachineReader& operator=(const LinuxMachineReader&) = delete;

  bool DiskSerialField(std::string* serial,
                       FieldOrigin* origin) const override {
    FieldOrigin ignored;
    if (origin == nullptr) origin = &ignored;
    *origin = FieldOrigin();
    std::string why;
    const std::string disk = system_disk_.Find(&why);
    origin->reason = why;
    if (disk.empty()) return false;
    // The system disk answers alone, as drive 0 does elsewhere.
    std::string text;
    const std::string shown = "/sys/block/" + BaseName(disk) + "/";
    for (const char* file : {"device/serial", "serial"}) {
      if (ReadPublicFile(disk + "/" + file, &text) &&
          !FieldText(text).empty()) {
        *serial = FieldText(text);
        origin->source = shown + file;
        return true;
      }
    }
    if (ReadPublicFile(disk + "/device/vpd_pg80", &text) &&
        !UnitSerialFromPage(text).empty()) {
      *serial = UnitSerialFromPage(text);
      origin->source = shown + "device/vpd_pg80";
      return true;
    }
    if (ReadPublicFile(disk + "/device/wwid", &text) &&
        !FieldText(text).empty()) {
      *serial = FieldText(text);
      origin->source = shown + "device/wwid";
      return true;
    }
    // udev keeps what its helpers read from the disk as root (ATA IDENTIFY,
    // SCSI inquiry) in a file every user may read.
    std::string number;
    if (ReadPublicFile(disk + "/dev", &number)) {
      const std::string record = "/run/udev/data/b" + FieldText(number);
      if (ReadPublicFile(record, &text)) {
        for (const char* name : {"ID_SERIAL_SHORT", "ID_SERIAL"}) {
          std::string value;
          if (UdevValue(text, name, &value)) {
            *serial = value;
            origin->source = record + " " + name;
            return true;
          }
        }
      }
    }
    origin->reason += "; it reports no serial in sysfs or the udev database";
    return false;
  }

  bool BoardSerialField(std::string* serial,
                        FieldOrigin* origin) const override {
    FieldOrigin ignored;
    if (origin == nullptr) origin = &ignored;
    *origin = FieldOrigin();
    // The firmware's record is made readable by root only; the udev
    // database does not carry the board serial. Root alone seeing it would
    // give root an identity of its own, so what is private is not read even
    // by root.
    const std::string file = "/sys/class/dmi/id/board_serial";
    std::string text;
    bool is_private = false;
    if (!ReadPublicFile(file, &text, &is_private)) {
      origin->reason =
          is_private ? file +
                           " may be read by root only, and no source every "
                           "user may read has the board serial"
                     : file + " cannot be read (no firmware table)";
      return false;
    }
    text = FieldText(text);
    if (text.empty()) {
      origin->reason = file + " is empty";
      return false;
    }
    *serial = text;
    origin->source = file;
    origin->reason = "the firmware's record, which every user may read here";
    return true;
  }

  std::string CpuSignature(FieldOrigin* origin) const override {
    FieldOrigin ignored;
    if (origin == nullptr) origin = &ignored;
    *origin = FieldOrigin();
    unsigned long long signature = 0;
    const bool read = options_.processor == ProcessorFamily::kX86
                          ? X86CpuSignature(&signature, origin)
                          : Arm64Signature(&signature, origin);
    char text[17];
    snprintf(text, sizeof(text), "%.16llX", read ? signature : 0ULL);
    return text;
  }

  AdapterQuery Adapters(std::vector<NetworkAdapter>* adapters) const override {
    InterfaceAddresses list;
    if (getifaddrs(list.out()) != 0) {
      return errno == ENOMEM ? AdapterQuery::kNoMemory : AdapterQuery::kFailed;
    }
    try {
      std::vector<std::pair<int, NetworkAdapter>> found;
      for (const ifaddrs* entry = list.get(); entry != nullptr;
           entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr ||
            entry->ifa_addr->sa_family != AF_PACKET) {
          continue;
        }
        const auto* link =
            reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        NetworkAdapter adapter;
        adapter.name = entry->ifa_name;
        size_t length =
            std::min<size_t>(link->sll_halen, sizeof(link->sll_addr));
        adapter.address.assign(link->sll_addr, link->sll_addr + length);
        adapter.kind = KindOf(adapter.name, link->sll_hatype);
        found.emplace_back(link->sll_ifindex, std::move(adapter));
      }
      std::stable_sort(
          found.begin(), found.end(),
          [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const ifaddrs* entry = list.get(); entry != nullptr;
           entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr ||
            entry->ifa_addr->sa_family != AF_INET) {
          continue;
        }
        // An address label such as "eth0:1" belongs to "eth0".
        std::string name = entry->ifa_name;
        name = name.substr(0, name.find(':'));
        char dotted[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, dotted, sizeof(dotted)) ==
            nullptr) {
          continue;
        }
        for (auto& item : found) {
          if (item.second.name == name) {
            item.second.ipv4.push_back(dotted);
            break;
          }
        }
      }
      std::vector<NetworkAdapter> result;
      result.reserve(found.size());
      for (auto& item : found) result.push_back(std::move(item.second));
      adapters->swap(result);
      return AdapterQuery::kOk;
    } catch (const std::bad_alloc&) {
      return AdapterQuery::kNoMemoryForCopy;
    }
  }

  bool HostName(std::string* name) const override {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof(buffer) - 1) != 0) return false;
    *name = buffer;
    return true;
  }

  std::string OsName() const override {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
      std::string content;
      if (!ReadWholeFile(Path(file), &content)) continue;
      std::istringstream lines(content);
      std::string line;
      while (std::getline(lines, line)) {
        static const std::string kKey = "PRETTY_NAME=";
        if (line.compare(0, kKey.size(), kKey) == 0) {
          std::string name = Unquote(line.substr(kKey.size()));
          if (!name.empty()) return name;
        }
      }
    }
    utsname system;
    if (uname(&system) != 0) return std::string();
    return std::string(system.sysname) + " " + system.release;
  }

  bool RunCommand(SystemCommand command, std::string* output,
                  ProcessStatus* status, std::string* error) const override {
    ProcessStatus ignored;
    std::string printed;
    const CommandEntry* entry = nullptr;
    bool replaced = false;
    if (!machine_commands::RunTableCommand(
            options_, command, &printed, &entry, &replaced,
            status != nullptr ? status : &ignored, error)) {
      return false;
    }
    *output = std::string(entry->key) + "\n" + FixedDiskRows(printed);
    return true;
  }

 private:
  std::string Path(const std::string& absolute) const {
    return options_.root + absolute;
  }

  // Reads `path` only when its mode lets every user read it: what root alone
  // may read would make root's answer differ from everybody else's.
  // `is_private` (may be null) is set when the file exists but is not for
  // everybody.
  bool ReadPublicFile(const std::string& path, std::string* content,
                      bool* is_private = nullptr) const {
    struct stat info;
    if (stat(Path(path).c_str(), &info) != 0) return false;
    if ((info.st_mode & S_IROTH) == 0) {
      if (is_private != nullptr) *is_private = true;
      return false;
    }
    return ReadWholeFile(Path(path), content);
  }

  // The MIDR register as the kernel shows it to every user; kernels that do
  // not (older ones, some containers) still show its fields in cpuinfo.
  bool Arm64Signature(unsigned long long* signature,
                      FieldOrigin* origin) const {
    const std::string register_file =
        "/sys/devices/system/cpu/cpu0/regs/identification/midr_el1";
    std::string text;
    bool is_private = false;
    std::string why;
    if (!ReadPublicFile(register_file, &text, &is_private)) {
      why = register_file + (is_private ? " may be read by root only"
                                        : " is missing (an older kernel or a "
                                          "container)");
    } else if (FieldText(text).compare(0, 2, "0x") != 0 ||
               !ParseKernelNumber(FieldText(text), ~0ULL, signature)) {
      why = register_file + " holds no hexadecimal register value";
    } else {
      origin->source = register_file;
      origin->reason = "the processor's MIDR register, the same for every user";
      return true;
    }
    const std::string cpuinfo = "/proc/cpuinfo";
    if (!ReadPublicFile(cpuinfo, &text)) {
      origin->reason = why + ", and " + cpuinfo + " cannot be read";
      return false;
    }
    std::string fault;
    if (!MidrFromCpuInfo(text, signature, &fault)) {
      origin->reason = why + ", and in " + cpuinfo + " " + fault;
      return false;
    }
    origin->source = cpuinfo;
    origin->reason = why +
                     ", so the MIDR register built from the first "
                     "processor's CPU implementer, variant, architecture, "
                     "part and revision, the same for every user";
    return true;
  }

  // The value of the property `name` in a udev database record.
  static bool UdevValue(const std::string& record, const std::string& name,
                        std::string* value) {
    const std::string key = "E:" + name + "=";
    std::istringstream lines(record);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.compare(0, key.size(), key) == 0 && line.size() > key.size()) {
        *value = FieldText(line.substr(key.size()));
        return true;
      }
    }
    return false;
  }

  AdapterKind KindOf(const std::string& name,
                     unsigned short hardware_type) const {
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
      return AdapterKind::kOther;
    }
    const std::string dir = Path("/sys/class/net/") + name + "/";
    std::string type;
    if (ReadWholeFile(dir + "type", &type)) {
      if (FieldText(type) != "1") return AdapterKind::kOther;
    } else if (hardware_type != ARPHRD_ETHER) {
      return AdapterKind::kOther;
    }
    if (PathExists(dir + "wireless") || PathExists(dir + "phy80211")) {
      return AdapterKind::kWireless;
    }
    return AdapterKind::kEthernet;
  }

  const MachineOptions options_;
  const SystemDisk system_disk_;
};

}  // namespace

std::unique_ptr<MachineReader> NewMachineReader(const MachineOptions& options) {
  return std::make_unique<LinuxMachineReader>(options);
}

}  // namespace platform
}  // namespace comm
