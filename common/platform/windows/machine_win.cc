#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "common/platform/machine.h"
#include "common/platform/machine_internal.h"
#include "common/platform/windows/wide_win.h"

namespace comm {
namespace platform {
namespace machine_commands {

// The commands print their key line themselves. wmic lists every disk the
// system has; unlike the direct reader it cannot tell the system disk.
const std::vector<CommandEntry>& CommandTable() {
  static const std::vector<CommandEntry> table{
      {SystemCommand::kDiskSerialNumber,
       "SerialNumber",
       {"wmic", "diskdrive", "get", "SerialNumber"}},
      {SystemCommand::kDiskPnpDeviceId,
       "PNPDeviceID",
       {"wmic", "diskdrive", "get", "PNPDeviceID"}},
  };
  return table;
}

}  // namespace machine_commands

namespace {

using machine_commands::CommandEntry;

const std::vector<std::string>& BoardCommand() {
  static const std::vector<std::string> argv{"wmic", "BaseBoard", "get",
                                             "SerialNumber"};
  return argv;
}

// wmic writes UTF-16 into a pipe on some systems and the OEM code page on
// others; UTF-16 (a byte order mark, or a zero after the first letter) is
// made UTF-8 so the key can be found either way.
std::string CommandText(const std::string& output) {
  const bool marked = output.size() >= 2 &&
                      static_cast<unsigned char>(output[0]) == 0xFF &&
                      static_cast<unsigned char>(output[1]) == 0xFE;
  const bool wide = marked || (output.size() >= 2 && output[0] != '\0' &&
                               output[1] == '\0');
  if (!wide) return output;
  std::wstring units;
  for (size_t i = marked ? 2 : 0; i + 1 < output.size(); i += 2) {
    units.push_back(static_cast<wchar_t>(
        static_cast<unsigned char>(output[i]) |
        static_cast<unsigned char>(output[i + 1]) << 8));
  }
  return Narrow(units);
}

// Text up to a zero byte.
std::string UpToZero(const char* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return std::string(text, length);
}

enum class SmbiosBoard { kSerial, kNoSerial, kNoBoard };

// The serial number of the main board (type 2 structure) in the SMBIOS
// table, which every user may read on Windows.
SmbiosBoard BoardSerialFromSmbios(const std::string& raw, std::string* serial) {
  // RawSMBIOSData: four version bytes, the table's length, the table.
  if (raw.size() < 8) return SmbiosBoard::kNoBoard;
  DWORD length = 0;
  std::memcpy(&length, raw.data() + 4, sizeof(length));
  const unsigned char* p =
      reinterpret_cast<const unsigned char*>(raw.data()) + 8;
  const unsigned char* const end = p + std::min<size_t>(length, raw.size() - 8);
  while (p + 4 <= end) {
    const unsigned char type = p[0];
    const unsigned char formatted = p[1];
    if (formatted < 4 || p + formatted > end) break;
    // The strings follow the formatted part and end with two zeros.
    const unsigned char* strings = p + formatted;
    const unsigned char* next = strings;
    while (next + 1 < end && !(next[0] == 0 && next[1] == 0)) ++next;
    if (type == 2) {
      // String number 0 is no string.
      const unsigned index = formatted > 7 ? p[7] : 0;
      const unsigned char* s = strings;
      for (unsigned at = 1; index != 0 && s < next; ++at) {
        const std::string text =
            UpToZero(reinterpret_cast<const char*>(s),
                     static_cast<size_t>(next - s + 1));
        if (at == index) {
          *serial = text;
          return text.empty() ? SmbiosBoard::kNoSerial : SmbiosBoard::kSerial;
        }
        s += text.size() + 1;
      }
      return SmbiosBoard::kNoSerial;
    }
    if (type == 127) break;  // end of table
    p = next + 2;
  }
  return SmbiosBoard::kNoBoard;
}

// The number of the physical disk that holds the Windows volume; -1 when the
// volume cannot say (a volume over several disks gives its first).
int SystemDiskNumber(std::string* why) {
  wchar_t windows[MAX_PATH + 1] = {};
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (length < 2 || windows[1] != L':') {
    *why = "the Windows directory is on no drive letter";
    return -1;
  }
  const std::wstring volume = std::wstring(L"\\\\.\\") + windows[0] + L":";
  OwnedHandle device(CreateFileW(volume.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  const std::string shown = Narrow(volume);
  if (!device.valid()) {
    *why = shown + " cannot be opened (" + SystemErrorText(GetLastError()) +
           ")";
    return -1;
  }
  // Room for a volume over many disks.
  alignas(VOLUME_DISK_EXTENTS) char buffer[sizeof(VOLUME_DISK_EXTENTS) +
                                           31 * sizeof(DISK_EXTENT)];
  DWORD returned = 0;
  if (!DeviceIoControl(device.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS,
                       nullptr, 0, buffer, sizeof(buffer), &returned,
                       nullptr)) {
    *why = shown + " tells no disk extents (" +
           SystemErrorText(GetLastError()) + ")";
    return -1;
  }
  const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer);
  if (extents->NumberOfDiskExtents == 0) {
    *why = shown + " lies on no disk";
    return -1;
  }
  DWORD first = extents->Extents[0].DiskNumber;
  for (DWORD i = 1; i < extents->NumberOfDiskExtents && i < 32; ++i) {
    first = std::min(first, extents->Extents[i].DiskNumber);
  }
  *why = "PhysicalDrive" + std::to_string(first) + " holds the Windows volume " +
         shown.substr(4);
  return static_cast<int>(first);
}

// The storage descriptor of a physical disk: its serial field (from its
// offset up to the zero byte) and whether it comes and goes. False when the
// disk cannot be opened or asked.
bool QueryDisk(int number, std::string* serial, bool* has_serial,
               std::string* unfit, std::string* why) {
  const std::wstring name = L"\\\\.\\PhysicalDrive" + std::to_wstring(number);
  // No access rights: every user may ask for the descriptor this way.
  OwnedHandle device(CreateFileW(name.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  if (!device.valid()) {
    *why = Narrow(name) + " cannot be opened (" +
           SystemErrorText(GetLastError()) + ")";
    return false;
  }
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  std::vector<char> answer(10000);
  DWORD returned = 0;
  if (!DeviceIoControl(device.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query,
                       sizeof(query), answer.data(),
                       static_cast<DWORD>(answer.size()), &returned, nullptr) ||
      returned < sizeof(STORAGE_DEVICE_DESCRIPTOR)) {
    *why = Narrow(name) + " does not describe itself (" +
           SystemErrorText(GetLastError()) + ")";
    return false;
  }
  const auto* descriptor =
      reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(answer.data());
  unfit->clear();
  switch (descriptor->BusType) {
    case BusTypeUsb:
      *unfit = "attached over USB";
      break;
    case BusType1394:
      *unfit = "attached over FireWire";
      break;
    case BusTypeiScsi:
      *unfit = "a network (iSCSI) disk";
      break;
    case BusTypeSd:
    case BusTypeMmc:
      *unfit = "an SD card";
      break;
    default:
      if (descriptor->RemovableMedia) *unfit = "removable";
  }
  const DWORD offset = descriptor->SerialNumberOffset;
  *has_serial = offset != 0 && offset < returned;
  if (*has_serial) {
    *serial = UpToZero(answer.data() + offset, returned - offset);
    *has_serial = !serial->empty();
  }
  return true;
}

class WindowsMachineReader : public MachineReader {
 public:
  explicit WindowsMachineReader(MachineOptions options)
      : options_(std::move(options)) {}
  WindowsMachineReader(const WindowsMachineReader&) = delete;
  WindowsMachineReader& operator=(const WindowsMachineReader&) = delete;

  bool DiskSerialField(std::string* serial,
                       FieldOrigin* origin) const override {
    FieldOrigin ignored;
    if (origin == nullptr) origin = &ignored;
    *origin = FieldOrigin();
    std::string why;
    const int system = SystemDiskNumber(&why);
    std::string text, unfit, detail;
    bool has_serial = false;
    if (system >= 0 && QueryDisk(system, &text, &has_serial, &unfit, &detail) &&
        unfit.empty()) {
      return Answer(system, text, has_serial, why, serial, origin);
    }
    why += unfit.empty() ? (detail.empty() ? "" : "; " + detail)
                         : ", which is " + unfit;
    // The system volume on no fixed disk (a Windows To Go stick, a volume
    // that cannot be asked): the first fixed disk by number, drive 0 as a
    // rule.
    for (int number = 0; number < 16; ++number) {
      if (number == system) continue;
      if (!QueryDisk(number, &text, &has_serial, &unfit, &detail)) continue;
      if (!unfit.empty()) continue;
      return Answer(number, text, has_serial,
                    why + ", so the first fixed physical disk by number: "
                          "PhysicalDrive" +
                        std::to_string(number),
                    serial, origin);
    }
    origin->reason = why + ", and there is no fixed physical disk";
    return false;
  }

  bool BoardSerialField(std::string* serial,
                        FieldOrigin* origin) const override {
    FieldOrigin ignored;
    if (origin == nullptr) origin = &ignored;
    *origin = FieldOrigin();
    constexpr DWORD kRsmb = 'R' << 24 | 'S' << 16 | 'M' << 8 | 'B';
    const UINT size = GetSystemFirmwareTable(kRsmb, 0, nullptr, 0);
    std::string raw(size, '\0');
    const SmbiosBoard found =
        size > 0 && GetSystemFirmwareTable(kRsmb, 0, &raw[0], size) == size
            ? BoardSerialFromSmbios(raw, serial)
            : SmbiosBoard::kNoBoard;
    if (found == SmbiosBoard::kSerial) {
      origin->source = "SMBIOS table, base board";
      origin->reason = "the firmware's record, which every user may read";
      return true;
    }
    // WMI reads the same table, so a board that has no serial there has
    // none for the command either.
    if (found == SmbiosBoard::kNoSerial) {
      origin->reason = "the SMBIOS table's base board has no serial";
      return false;
    }
    const std::string why = size == 0 ? "there is no SMBIOS table"
                                      : "the SMBIOS table has no base board";
    // The command reads the same table through WMI; where the table is
    // missing to us, WMI may still know the board.
    ProcessResult result;
    std::string detail;
    if (!RunProcess(BoardCommand(), options_.command_limits, &result,
                    &detail) ||
        result.status != ProcessStatus::kExited || result.exit_code != 0) {
      origin->reason = why + ", and " + CommandLine(BoardCommand()) +
                       (detail.empty() ? " failed" : " failed: " + detail);
      return false;
    }
    const std::string output = CommandText(result.output);
    const size_t at = output.find("SerialNumber");
    if (at == std::string::npos) {
      origin->reason = why + ", and " + CommandLine(BoardCommand()) +
                       " printed no SerialNumber";
      return false;
    }
    std::string value = output.substr(at + std::strlen("SerialNumber"));
    value.erase(0, value.find_first_not_of(" \r\n"));
    value.erase(value.find_last_not_of(" \r\n") + 1);
    if (value.empty()) {
      origin->reason = why + ", and " + CommandLine(BoardCommand()) +
                       " printed an empty SerialNumber";
      return false;
    }
    *serial = value;
    origin->source = CommandLine(BoardCommand());
    origin->reason = why + ", so WMI's record of the board";
    return true;
  }

  std::string CpuSignature(FieldOrigin* origin) const override {
    FieldOrigin ignored;
    if (origin == nullptr) origin = &ignored;
    *origin = FieldOrigin();
    unsigned long long signature = 0;
    bool read = false;
    if (options_.processor == ProcessorFamily::kX86) {
      read = X86CpuSignature(&signature, origin);
    } else {
      // Windows on ARM is not built; its register has no reader here.
      origin->reason = "the ARM64 register is not read on Windows";
    }
    char text[17];
    snprintf(text, sizeof(text), "%.16llX", read ? signature : 0ULL);
    return text;
  }

  AdapterQuery Adapters(std::vector<NetworkAdapter>* adapters) const override {
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                        GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // The list may grow between two calls; a few tries are enough.
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW;
         ++attempt) {
      try {
        buffer.resize(size);
      } catch (const std::bad_alloc&) {
        return AdapterQuery::kNoMemory;
      }
      rc = GetAdaptersAddresses(
          AF_UNSPEC, flags, nullptr,
          reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (rc == ERROR_NO_DATA) {
      adapters->clear();
      return AdapterQuery::kOk;
    }
    if (rc == ERROR_NOT_ENOUGH_MEMORY) return AdapterQuery::kNoMemory;
    if (rc != ERROR_SUCCESS) return AdapterQuery::kFailed;
    try {
      std::vector<std::pair<DWORD, NetworkAdapter>> found;
      for (auto* entry = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
           entry != nullptr; entry = entry->Next) {
        NetworkAdapter adapter;
        adapter.name = entry->AdapterName != nullptr ? entry->AdapterName : "";
        adapter.address.assign(
            entry->PhysicalAddress,
            entry->PhysicalAddress +
                std::min<size_t>(entry->PhysicalAddressLength,
                                 MAX_ADAPTER_ADDRESS_LENGTH));
        // Loopback, tunnels, PPP and the rest are neither.
        adapter.kind = entry->IfType == IF_TYPE_ETHERNET_CSMACD
                           ? AdapterKind::kEthernet
                       : entry->IfType == IF_TYPE_IEEE80211
                           ? AdapterKind::kWireless
                           : AdapterKind::kOther;
        for (auto* unicast = entry->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
          const sockaddr* address = unicast->Address.lpSockaddr;
          if (address == nullptr || address->sa_family != AF_INET) continue;
          const auto* in = reinterpret_cast<const sockaddr_in*>(address);
          const unsigned char* b =
              reinterpret_cast<const unsigned char*>(&in->sin_addr);
          char dotted[16];
          snprintf(dotted, sizeof(dotted), "%u.%u.%u.%u", b[0], b[1], b[2],
                   b[3]);
          adapter.ipv4.push_back(dotted);
        }
        found.emplace_back(entry->IfIndex, std::move(adapter));
      }
      std::stable_sort(
          found.begin(), found.end(),
          [](const auto& a, const auto& b) { return a.first < b.first; });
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
    wchar_t buffer[256] = {};
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, buffer, &size)) {
      return false;
    }
    *name = Narrow(std::wstring(buffer, size));
    return true;
  }

  std::string OsName() const override {
    // GetVersionEx tells a program without a manifest that it runs on 8;
    // the kernel's own call does not.
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto get_version =
        ntdll == nullptr
            ? nullptr
            : reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(
                  GetProcAddress(ntdll, "RtlGetVersion")));
    std::string numbers;
    if (get_version != nullptr && get_version(&version) == 0) {
      numbers = std::to_string(version.dwMajorVersion) + "." +
                std::to_string(version.dwMinorVersion) + "." +
                std::to_string(version.dwBuildNumber);
    }
    wchar_t product[256] = {};
    DWORD size = sizeof(product);
    std::string name = "Windows";
    if (RegGetValueW(HKEY_LOCAL_MACHINE,
                     L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                     L"ProductName", RRF_RT_REG_SZ, nullptr, product,
                     &size) == ERROR_SUCCESS &&
        product[0] != L'\0') {
      name = Narrow(product);
    }
    return numbers.empty() ? name : name + " " + numbers;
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
    // wmic prints the key line itself; a replacement prints values only.
    const std::string text = CommandText(printed);
    *output = replaced ? std::string(entry->key) + "\n" + text : text;
    return true;
  }

 private:
  static std::string CommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& word : argv) line += (line.empty() ? "" : " ") + word;
    return line;
  }

  static bool Answer(int number, const std::string& text, bool has_serial,
                     const std::string& why, std::string* serial,
                     FieldOrigin* origin) {
    const std::string device = "\\\\.\\PhysicalDrive" + std::to_string(number);
    if (!has_serial) {
      origin->reason = why + "; its storage descriptor has no serial";
      return false;
    }
    *serial = text;
    origin->source = device + " storage descriptor";
    origin->reason = why;
    return true;
  }

  const MachineOptions options_;
};

}  // namespace

// The root of the options prefixes files read on Linux; the Windows readers
// read no files, so it has no effect here.
std::unique_ptr<MachineReader> NewMachineReader(const MachineOptions& options) {
  return std::make_unique<WindowsMachineReader>(options);
}

}  // namespace platform
}  // namespace comm
