#include <arpa/inet.h>
#include <dirent.h>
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

#include "common/platform/machine.h"
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <utility>

namespace comm {
namespace platform {
namespace {

struct CommandEntry {
  SystemCommand command;
  const char* key;
  std::vector<std::string> argv;
  // The first output column is lsblk's RM: rows of removable disks are
  // dropped and the column itself is cut off (see FixedDiskRows).
  bool removable_column;
};

// RAM (1), loop (7) and optical (11) devices, and removable disks, come and
// go; a value that changed with them would change the workstation's
// identity. lsblk cannot leave removable disks out by itself, so it is asked
// for their RM flag as well.
const std::vector<CommandEntry>& CommandTable() {
  static const std::vector<CommandEntry>* table = new std::vector<CommandEntry>{
      {SystemCommand::kBoardSerialNumber,
       "SerialNumber",
       {"dmidecode", "-s", "baseboard-serial-number"},
       false},
      {SystemCommand::kDiskSerialNumber,
       "SerialNumber",
       {"lsblk", "--nodeps", "--noheadings", "--exclude", "1,7,11", "--output",
        "RM,SERIAL"},
       true},
      {SystemCommand::kDiskPnpDeviceId,
       "PNPDeviceID",
       {"lsblk", "--nodeps", "--noheadings", "--exclude", "1,7,11", "--output",
        "RM,SUBSYSTEMS,VENDOR,MODEL,HCTL"},
       true},
  };
  return *table;
}

// The rows of `output` whose leading RM field is "0", without that field and
// the one space that separates it from the next column, so each row reads as
// lsblk prints it when RM is not asked for. lsblk right-aligns the flag, so
// it may follow spaces. A row whose flag is not "0" (a removable disk, or a
// row that cannot be read) is left out rather than guessed at.
std::string FixedDiskRows(const std::string& output) {
  std::string kept;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    const bool has_line_end = end != std::string::npos;
    if (!has_line_end) end = output.size();
    const std::string row = output.substr(start, end - start);
    start = end + 1;
    const size_t flag = row.find_first_not_of(' ');
    if (flag == std::string::npos) continue;
    const size_t after = row.find(' ', flag);
    const size_t width =
        after == std::string::npos ? row.size() - flag : after - flag;
    if (row.compare(flag, width, "0") != 0) continue;
    if (after != std::string::npos) kept.append(row, after + 1);
    if (has_line_end) kept.push_back('\n');
  }
  return kept;
}

const CommandEntry* FindCommand(SystemCommand command) {
  for (const CommandEntry& entry : CommandTable()) {
    if (entry.command == command) return &entry;
  }
  return nullptr;
}

bool ReadWholeFile(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return false;
  *content = bytes.str();
  return true;
}

bool PathExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

class DirectoryHandle {
 public:
  explicit DirectoryHandle(const std::string& path)
      : dir_(opendir(path.c_str())) {}
  ~DirectoryHandle() {
    if (dir_ != nullptr) closedir(dir_);
  }
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DirectoryHandle dir(path);
  if (dir.get() == nullptr) return names;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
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

// Text up to a zero byte, without the line end that sysfs adds.
std::string FieldText(std::string text) {
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// SCSI unit serial number page: code 0x80 at byte 1, length at bytes 2-3.
std::string UnitSerialFromPage(const std::string& page) {
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) {
    return std::string();
  }
  size_t length = (static_cast<unsigned char>(page[2]) << 8) |
                  static_cast<unsigned char>(page[3]);
  return FieldText(page.substr(4, length));
}

bool IsPartOfDiskList(const std::string& name) {
  static const char* const kVirtual[] = {"loop", "ram", "zram", "dm-",
                                         "md",   "sr",  "fd",   "nbd"};
  for (const char* prefix : kVirtual) {
    if (name.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) {
      return false;
    }
  }
  return true;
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

class LinuxMachineReader : public MachineReader {
 public:
  explicit LinuxMachineReader(MachineOptions options)
      : options_(std::move(options)) {}
  LinuxMachineReader(const LinuxMachineReader&) = delete;
  LinuxMachineReader& operator=(const LinuxMachineReader&) = delete;

  bool DiskSerialField(std::string* serial) const override {
    const std::string block = Path("/sys/block/");
    std::vector<std::string> names = ListDirectory(block);
    // Kernel naming order: sda before sdb before sdaa.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) {
                return a.size() != b.size() ? a.size() < b.size() : a < b;
              });
    for (const std::string& name : names) {
      if (!IsPartOfDiskList(name)) continue;
      const std::string disk = block + name + "/";
      if (!PathExists(disk + "device")) continue;
      std::string removable;
      if (ReadWholeFile(disk + "removable", &removable) &&
          FieldText(removable) == "1") {
        continue;
      }
      // The first physical disk answers alone, as drive 0 does elsewhere.
      std::string text;
      for (const char* file : {"device/serial", "serial"}) {
        if (ReadWholeFile(disk + file, &text) && !FieldText(text).empty()) {
          *serial = FieldText(text);
          return true;
        }
      }
      if (ReadWholeFile(disk + "device/vpd_pg80", &text) &&
          !UnitSerialFromPage(text).empty()) {
        *serial = UnitSerialFromPage(text);
        return true;
      }
      if (ReadWholeFile(disk + "device/wwid", &text) &&
          !FieldText(text).empty()) {
        *serial = FieldText(text);
        return true;
      }
      return false;
    }
    return false;
  }

  bool BoardSerialField(std::string* serial) const override {
    std::string text;
    if (!ReadWholeFile(Path("/sys/class/dmi/id/board_serial"), &text))
      return false;
    text = FieldText(text);
    if (text.empty()) return false;
    *serial = text;
    return true;
  }

  std::string CpuSignature() const override {
    char text[17] = "0000000000000000";
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
      snprintf(text, sizeof(text), "%.8X%.8X", eax, edx);
    }
#else
    std::string midr;
    if (ReadWholeFile(
            Path("/sys/devices/system/cpu/cpu0/regs/identification/midr_el1"),
            &midr)) {
      char* end = nullptr;
      errno = 0;
      unsigned long long value = strtoull(FieldText(midr).c_str(), &end, 16);
      if (errno == 0 && end != nullptr)
        snprintf(text, sizeof(text), "%.16llX", value);
    }
#endif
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
    if (status == nullptr) status = &ignored;
    const CommandEntry* entry = FindCommand(command);
    if (entry == nullptr) {
      *status = ProcessStatus::kSpawnFailed;
      if (error != nullptr) *error = "unknown command";
      return false;
    }
    auto replaced = options_.commands.find(command);
    const std::vector<std::string>& argv =
        replaced != options_.commands.end() ? replaced->second : entry->argv;
    ProcessResult result;
    std::string detail;
    if (!RunProcess(argv, options_.command_limits, &result, &detail)) {
      *status = result.status;
      if (error != nullptr) *error = detail;
      return false;
    }
    *status = result.status;
    if (result.status != ProcessStatus::kExited || result.exit_code != 0) {
      if (error != nullptr) {
        *error = argv[0] +
                 (result.status == ProcessStatus::kTimedOut
                      ? std::string(": no end within the time limit")
                      : ": failed (" + std::to_string(result.exit_code) + ")");
      }
      return false;
    }
    *output = std::string(entry->key) + "\n" +
              (entry->removable_column ? FixedDiskRows(result.output)
                                       : result.output);
    return true;
  }

 private:
  std::string Path(const std::string& absolute) const {
    return options_.root + absolute;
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
};

}  // namespace

const MachineReader& MachineReader::Default() {
  // Never destroyed: readers may be used from other static destructors.
  static const MachineReader* reader =
      NewMachineReader(MachineOptions()).release();
  return *reader;
}

std::unique_ptr<MachineReader> NewMachineReader(const MachineOptions& options) {
  return std::make_unique<LinuxMachineReader>(options);
}

const char* SystemCommandKey(SystemCommand command) {
  const CommandEntry* entry = FindCommand(command);
  return entry != nullptr ? entry->key : "";
}

}  // namespace platform
}  // namespace comm
