#include "common/platform/machine.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

namespace comm {
namespace platform {
namespace {

const std::string kMachines =
    std::string(VARNO_FIXTURE_DIR) + "/fingerprint/machines/";

std::unique_ptr<MachineReader> ReaderAt(const std::string& machine) {
  MachineOptions options;
  options.root = kMachines + machine;
  return NewMachineReader(options);
}

TEST(MachineReader, DiskSerialFieldOfTheFirstPhysicalDisk) {
  struct Case {
    const char* machine;
    bool found;
    std::string field;
  } const cases[] = {
      // Loop and optical devices are passed over; blanks stay as reported.
      {"nvme", true, "  S4EW 0R12  "},
      // A removable stick is not the first disk; a serial without line end.
      {"virtio", true, "1186631533095753"},
      {"wwid", true,
       "t10.ATA     QEMU HARDDISK                           QM00001"},
      {"no-serial", false, ""},
      {"does-not-exist", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    std::string field;
    EXPECT_EQ(c.found, ReaderAt(c.machine)->DiskSerialField(&field));
    EXPECT_EQ(c.field, field);
  }
}

TEST(MachineReader, DiskSerialFromTheUnitSerialPage) {
  char root[] = "/tmp/varno-machine-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(root));
  const std::string base = root;
  for (const char* dir :
       {"/sys", "/sys/block", "/sys/block/sda", "/sys/block/sda/device"}) {
    ASSERT_EQ(0, mkdir((base + dir).c_str(), 0755));
  }
  const std::string page = base + "/sys/block/sda/device/vpd_pg80";
  {
    // ATA serials come right-aligned in their 20-byte field.
    const std::string bytes =
        std::string("\x00\x80\x00\x14", 4) + "     WD-WCC4N1234567";
    std::ofstream(page, std::ios::binary) << bytes;
  }
  MachineOptions options;
  options.root = base;
  std::string field;
  EXPECT_TRUE(NewMachineReader(options)->DiskSerialField(&field));
  EXPECT_EQ("     WD-WCC4N1234567", field);

  unlink(page.c_str());
  for (const char* dir :
       {"/sys/block/sda/device", "/sys/block/sda", "/sys/block", "/sys", ""}) {
    rmdir((base + dir).c_str());
  }
}

TEST(MachineReader, BoardSerialFieldFromFirmware) {
  std::string serial;
  EXPECT_TRUE(ReaderAt("nvme")->BoardSerialField(&serial));
  EXPECT_EQ("ABC 123", serial);
  serial.clear();
  EXPECT_FALSE(ReaderAt("no-serial")->BoardSerialField(&serial));
  EXPECT_FALSE(ReaderAt("virtio")->BoardSerialField(&serial));
  EXPECT_EQ("", serial);
}

TEST(MachineReader, OsNameFromOsRelease) {
  EXPECT_EQ("Debian GNU/Linux 12 (bookworm)", ReaderAt("nvme")->OsName());
  EXPECT_EQ("Deepin 20.9", ReaderAt("virtio")->OsName());
  EXPECT_EQ("UnionTech OS \"统信\" 20", ReaderAt("wwid")->OsName());
  // Without os-release: the kernel's name and release.
  const std::string kernel = ReaderAt("no-serial")->OsName();
  EXPECT_EQ(0u, kernel.find("Linux ")) << kernel;
}

TEST(MachineReader, CommandOutputFollowsItsKeyLine) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    bool ok;
    ProcessStatus status;
    std::string output;
  } const cases[] = {
      {"two disks",
       {"/bin/sh", "-c", "printf ' 0 WD-1234 \\n 0 S3Z9 \\n'"},
       true,
       ProcessStatus::kExited,
       "SerialNumber\nWD-1234 \nS3Z9 \n"},
      {"key only", {"true"}, true, ProcessStatus::kExited, "SerialNumber\n"},
      {"failing",
       {"/bin/sh", "-c", "echo SerialNumber; exit 1"},
       false,
       ProcessStatus::kExited,
       ""},
      {"missing",
       {"/nonexistent/lsblk"},
       false,
       ProcessStatus::kSpawnFailed,
       ""},
      {"endless", {"sleep", "100"}, false, ProcessStatus::kTimedOut, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineOptions options;
    options.commands[SystemCommand::kDiskSerialNumber] = c.argv;
    options.command_limits.timeout_ms = 300;
    std::string output;
    ProcessStatus status = ProcessStatus::kExited;
    std::string error;
    EXPECT_EQ(c.ok,
              NewMachineReader(options)->RunCommand(
                  SystemCommand::kDiskSerialNumber, &output, &status, &error));
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(c.output, output);
    EXPECT_EQ(c.ok, error.empty()) << error;
  }
}

// The disk commands ask lsblk for the removable flag first; what reaches the
// caller is the rows of fixed disks as lsblk prints them without the flag.
TEST(MachineReader, DiskCommandsKeepFixedDisksOnly) {
  struct Case {
    const char* name;
    SystemCommand command;
    std::string printed;
    std::string output;
  } const cases[] = {
      {"a USB stick among fixed disks", SystemCommand::kDiskSerialNumber,
       " 0 WD-1234\n 1 USB-0042\n 0 S3Z9\n", "SerialNumber\nWD-1234\nS3Z9\n"},
      {"removable first", SystemCommand::kDiskSerialNumber,
       " 1 USB-0042\n 0 WD-1234\n", "SerialNumber\nWD-1234\n"},
      {"only removable disks", SystemCommand::kDiskSerialNumber,
       " 1 USB-0042\n", "SerialNumber\n"},
      {"a disk without a serial keeps its empty row",
       SystemCommand::kDiskSerialNumber, " 0 \n 0 S3Z9\n",
       "SerialNumber\n\nS3Z9\n"},
      {"flag without padding, last row without a line end",
       SystemCommand::kDiskSerialNumber, "0 WD-1234\n0 S3Z9",
       "SerialNumber\nWD-1234\nS3Z9"},
      {"padded columns stay as lsblk lays them out",
       SystemCommand::kDiskPnpDeviceId,
       " 0 block:scsi:pci ATA      Samsung SSD 860 0:0:0:0\n"
       " 1 block:scsi:usb Generic  Flash Disk      6:0:0:0\n"
       " 0 block:virtio:pci 0x1af4                        \n",
       "PNPDeviceID\nblock:scsi:pci ATA      Samsung SSD 860 0:0:0:0\n"
       "block:virtio:pci 0x1af4                        \n"},
      {"rows that carry no flag are left out", SystemCommand::kDiskPnpDeviceId,
       "block:nvme:pci Samsung\n\n 0 block:virtio:pci 0x1af4\n",
       "PNPDeviceID\nblock:virtio:pci 0x1af4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineOptions options;
    options.commands[c.command] = {"/bin/sh", "-c", "printf '%s' \"$0\"",
                                   c.printed};
    std::string output;
    std::string error;
    EXPECT_TRUE(NewMachineReader(options)->RunCommand(c.command, &output,
                                                      nullptr, &error))
        << error;
    EXPECT_EQ(c.output, output);
  }
}

// The board command has no removable flag: its output passes unchanged.
TEST(MachineReader, BoardCommandOutputIsNotFiltered) {
  MachineOptions options;
  options.commands[SystemCommand::kBoardSerialNumber] = {
      "/bin/sh", "-c", "printf '1 ABC\\n0 DEF\\n'"};
  std::string output;
  std::string error;
  EXPECT_TRUE(NewMachineReader(options)->RunCommand(
      SystemCommand::kBoardSerialNumber, &output, nullptr, &error));
  EXPECT_EQ("SerialNumber\n1 ABC\n0 DEF\n", output);
}

TEST(MachineReader, CommandKeys) {
  EXPECT_STREQ("SerialNumber",
               SystemCommandKey(SystemCommand::kBoardSerialNumber));
  EXPECT_STREQ("SerialNumber",
               SystemCommandKey(SystemCommand::kDiskSerialNumber));
  EXPECT_STREQ("PNPDeviceID",
               SystemCommandKey(SystemCommand::kDiskPnpDeviceId));
}

// The real machine: only what holds on every Linux host.
TEST(MachineReader, RealMachine) {
  const MachineReader& reader = MachineReader::Default();
  EXPECT_EQ(&reader, &MachineReader::Default());

  const std::string cpu = reader.CpuSignature();
  ASSERT_EQ(16u, cpu.size());
  for (char c : cpu) EXPECT_TRUE(isdigit(c) || (c >= 'A' && c <= 'F')) << cpu;

  std::vector<NetworkAdapter> adapters;
  ASSERT_EQ(AdapterQuery::kOk, reader.Adapters(&adapters));
  for (const NetworkAdapter& adapter : adapters) {
    SCOPED_TRACE(adapter.name);
    if (adapter.name == "lo") {
      EXPECT_EQ(AdapterKind::kOther, adapter.kind);
    }
    if (adapter.kind != AdapterKind::kOther) {
      EXPECT_EQ(6u, adapter.address.size());
    }
    for (const std::string& ip : adapter.ipv4) {
      EXPECT_EQ(3, std::count(ip.begin(), ip.end(), '.')) << ip;
    }
  }

  std::string host;
  EXPECT_TRUE(reader.HostName(&host));
  EXPECT_FALSE(host.empty());
  EXPECT_FALSE(reader.OsName().empty());
}

}  // namespace
}  // namespace platform
}  // namespace comm
