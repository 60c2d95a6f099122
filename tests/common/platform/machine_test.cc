/*
 * Checks MachineReader against file trees that stand in for a machine root, so every sysfs, procfs
 * and os-release path is read under options.root. The fields tested are the serial of the system
 * disk or of the first fixed physical disk, the board serial, the ARM64 processor signature and
 * the system name. The tests also cover the commands whose output is cut down to a key line and
 * the rows of fixed disks. Trees come from the fixture directory or are built per case with
 * MachineTree. A last test checks only what every real Linux host satisfies.
 */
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

#include "tests/common/platform/machine_tree.h"

namespace comm {
namespace platform {
namespace {

const std::string kMachines =
    std::string(VARNO_FIXTURE_DIR) + "/fingerprint/machines/";

// A reader rooted at one fixture machine, so every path it reads is taken under that tree.
std::unique_ptr<MachineReader> ReaderAt(const std::string& machine) {
  MachineOptions options;
  options.root = kMachines + machine;
  return NewMachineReader(options);
}

// Trees without a root mount: the first fixed physical disk answers.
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
  // A machine missing from the fixtures behaves like one without a serial: false and an empty
  // field.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    std::string field;
    EXPECT_EQ(c.found, ReaderAt(c.machine)->DiskSerialField(&field, nullptr));
    EXPECT_EQ(c.field, field);
  }
}

TEST(MachineReader, DiskSerialFromTheUnitSerialPage) {
  // mkdtemp replaces the XXXXXX in place, so root holds the real directory name afterwards.
  char root[] = "/tmp/varno-machine-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(root));
  const std::string base = root;
  for (const char* dir :
       {"/sys", "/sys/block", "/sys/block/sda", "/sys/block/sda/device"}) {
    // The tree has no /proc/self/mountinfo and sda is its only disk, so sda answers through the
    // first-disk rule.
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
  FieldOrigin origin;
  EXPECT_TRUE(NewMachineReader(options)->DiskSerialField(&field, &origin));
  // The field keeps the padding before the serial, and the origin names the page relative to the
  // root, not under the temporary directory.
  EXPECT_EQ("     WD-WCC4N1234567", field);
  EXPECT_EQ("/sys/block/sda/device/vpd_pg80", origin.source);

  unlink(page.c_str());
  // Removed deepest first, since rmdir takes only empty directories; the empty suffix removes the
  // temporary root itself.
  for (const char* dir :
       {"/sys/block/sda/device", "/sys/block/sda", "/sys/block", "/sys", ""}) {
    rmdir((base + dir).c_str());
  }
}

TEST(MachineReader, BoardSerialFieldFromFirmware) {
  std::string serial;
  FieldOrigin origin;
  EXPECT_TRUE(ReaderAt("nvme")->BoardSerialField(&serial, &origin));
  EXPECT_EQ("ABC 123", serial);
  EXPECT_EQ("/sys/class/dmi/id/board_serial", origin.source);
  serial.clear();
  // An empty board_serial file counts as no serial: false, no source, and a reason saying the file
  // is empty.
  EXPECT_FALSE(ReaderAt("no-serial")->BoardSerialField(&serial, &origin));
  EXPECT_EQ("", origin.source);
  EXPECT_NE(std::string::npos, origin.reason.find("is empty")) << origin.reason;
  // The serial was cleared above and stays empty when nothing is found.
  EXPECT_FALSE(ReaderAt("virtio")->BoardSerialField(&serial, nullptr));
  EXPECT_EQ("", serial);
}

// What root alone may read is not read even by root, so root and every user
// get one answer; whatever every user may read counts.
TEST(MachineReader, OnlyFilesEveryUserMayReadCount) {
  struct Case {
    const char* name;
    mode_t serial_mode;
    mode_t board_mode;
    std::string disk;
    bool has_board;
  } const cases[] = {
      {"all public", 0444, 0444, "S4EW0R12", true},
      {"root's only", 0400, 0400, "QM00001", false},
      {"group's only", 0440, 0640, "QM00001", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MachineTree tree;
    // The disk offers both a serial file and a device/wwid value; which one answers shows whether
    // the serial file counted.
    tree.AddDisk({"nvme0n1",
                  "pci0000:00/0000:00:1d.0/nvme/nvme0",
                  "259:0",
                  {{"device/wwid", "QM00001\n"}},
                  {}});
    tree.File("/sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0/serial",
              "S4EW0R12\n", c.serial_mode);
    tree.File("/sys/class/dmi/id/board_serial", "ABC 123\n", c.board_mode);
    MachineOptions options;
    options.root = tree.root();
    auto reader = NewMachineReader(options);
    std::string field;
    // When the serial file is not readable by every user, the field comes from the wwid QM00001
    // instead of failing. The trailing line end of either file is dropped.
    EXPECT_TRUE(reader->DiskSerialField(&field, nullptr));
    EXPECT_EQ(c.disk, field);
    FieldOrigin origin;
    std::string board;
    EXPECT_EQ(c.has_board, reader->BoardSerialField(&board, &origin));
    if (!c.has_board) {
      // Group-readable counts as not public, and the reason still says root only.
      EXPECT_NE(std::string::npos, origin.reason.find("root only"))
          << origin.reason;
    }
  }
}

// How the root file system leads to its disk, and the rule when it does not.
TEST(MachineReader, SystemDiskFromTheRootMount) {
  const std::string sata =
      "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
  struct Case {
    const char* name;
    std::string mountinfo;
    std::string field;
    std::string reason;
  } const cases[] = {
      {"a later mount on / hides the first",
       "27 1 8:17 / / rw - ext4 /dev/sdb1 rw\n"
       "40 27 8:1 / / rw - ext4 /dev/sda1 rw\n",
       "SERIAL-A",
       "sda holds the root file system (ext4 /dev/sda1, 8:1): sda1 on sda"},
      {"root on a loop device (a live system)",
       "27 1 7:0 / / ro - squashfs /dev/loop0 ro\n", "SERIAL-A",
       "is on loop0, and no fixed physical disk (loop0 not a physical disk), "
       "so the first fixed physical disk in kernel name order: sda"},
      {"no mountinfo line for /", "22 27 0:21 / /sys rw - sysfs sysfs rw\n",
       "SERIAL-A", "the root file system cannot be found"},
      {"root on a disk without serial",
       "27 1 8:17 / / rw - ext4 /dev/sdb1 rw\n", "",
       "sdb holds the root file system (ext4 /dev/sdb1, 8:17): sdb1 on sdb; "
       "it reports no serial in sysfs or the udev database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MachineTree tree;
    tree.AddDisk({"sda",
                  sata,
                  "8:0",
                  {{"device/wwid", "SERIAL-A\n"}},
                  {{"sda1", "8:1"}}});
    tree.AddDisk({"sdb",
                  "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0",
                  "8:16",
                  {},
                  {{"sdb1", "8:17"}}});
    tree.AddStacked("loop0", "7:0", "", {});
    // A mountinfo line gives major:minor in its third field and the mount point in its fifth. The
    // reader maps the root mount's major:minor to a partition and its disk, for example 8:1 to
    // sda1 on sda. Of two lines for /, the later one wins.
    tree.File("/proc/self/mountinfo", c.mountinfo);
    MachineOptions options;
    options.root = tree.root();
    std::string field;
    FieldOrigin origin;
    // When the root disk is sdb, which has no serial, the result is false with an empty field.
    // Once the root's disk is known the reader does not fall back to sda. It does fall back when /
    // is on loop0 or has no line at all.
    EXPECT_EQ(!c.field.empty(),
              NewMachineReader(options)->DiskSerialField(&field, &origin));
    EXPECT_EQ(c.field, field);
    EXPECT_NE(std::string::npos, origin.reason.find(c.reason)) << origin.reason;
  }
}

TEST(MachineReader, OsNameFromOsRelease) {
  EXPECT_EQ("Debian GNU/Linux 12 (bookworm)", ReaderAt("nvme")->OsName());
  EXPECT_EQ("Deepin 20.9", ReaderAt("virtio")->OsName());
  EXPECT_EQ("UnionTech OS \"统信\" 20", ReaderAt("wwid")->OsName());
  // Without os-release: the kernel's name and release.
  const std::string kernel = ReaderAt("no-serial")->OsName();
  // The release after "Linux " depends on the host, so only the prefix is checked.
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
       {"/bin/sh", "-c", "printf ' 0 0 WD-1234 \\n 0 0 S3Z9 \\n'"},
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
    // 300 milliseconds bounds the endless case, which must end as kTimedOut.
    options.command_limits.timeout_ms = 300;
    std::string output;
    ProcessStatus status = ProcessStatus::kExited;
    std::string error;
    // On success the output is the key line followed by each row with its two flag columns
    // removed: " 0 0 WD-1234 " becomes "WD-1234 ", keeping the trailing blank. A non-zero exit
    // gives false with no output, even though the key was printed.
    EXPECT_EQ(c.ok,
              NewMachineReader(options)->RunCommand(
                  SystemCommand::kDiskSerialNumber, &output, &status, &error));
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(c.output, output);
    // The error text is set exactly when the call fails.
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
       " 0       0 WD-1234\n 1       1 USB-0042\n 0       0 S3Z9\n",
       "SerialNumber\nWD-1234\nS3Z9\n"},
      {"a USB disk that calls itself fixed", SystemCommand::kDiskSerialNumber,
       " 0       1 USBDISK-42\n 0       0 WD-1234\n",
       "SerialNumber\nWD-1234\n"},
      {"only removable disks", SystemCommand::kDiskSerialNumber,
       " 1       1 USB-0042\n", "SerialNumber\n"},
      {"a disk without a serial keeps its empty row",
       SystemCommand::kDiskSerialNumber, " 0       0 \n 0       0 S3Z9\n",
       "SerialNumber\n\nS3Z9\n"},
      {"flags without padding, last row without a line end",
       SystemCommand::kDiskSerialNumber, "0 0 WD-1234\n0 0 S3Z9",
       "SerialNumber\nWD-1234\nS3Z9"},
      {"padded columns stay as lsblk lays them out",
       SystemCommand::kDiskPnpDeviceId,
       " 0       0 block:scsi:pci ATA      Samsung SSD 860 0:0:0:0\n"
       " 1       1 block:scsi:usb Generic  Flash Disk      6:0:0:0\n"
       " 0       0 block:virtio:pci 0x1af4                        \n",
       "PNPDeviceID\nblock:scsi:pci ATA      Samsung SSD 860 0:0:0:0\n"
       "block:virtio:pci 0x1af4                        \n"},
      {"rows that carry no flags are left out", SystemCommand::kDiskPnpDeviceId,
       "block:nvme:pci Samsung\n\n 0\n 0       0 block:virtio:pci 0x1af4\n",
       "PNPDeviceID\nblock:virtio:pci 0x1af4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineOptions options;
    // sh -c puts the argument after the script in $0, so printf '%s' "$0" prints each case's text
    // unchanged, standing for what lsblk printed.
    options.commands[c.command] = {"/bin/sh", "-c", "printf '%s' \"$0\"",
                                   c.printed};
    std::string output;
    std::string error;
    EXPECT_TRUE(NewMachineReader(options)->RunCommand(c.command, &output,
                                                      nullptr, &error))
        << error;
    // A row is kept only when both flags are 0, so " 0 1 USBDISK-42" is dropped as hotplug. Rows
    // without two flags are dropped, an empty serial stays as an empty line, and a missing final
    // line end is not added.
    EXPECT_EQ(c.output, output);
  }
}

TEST(MachineReader, CommandKeysAndLines) {
  EXPECT_STREQ("SerialNumber",
               SystemCommandKey(SystemCommand::kDiskSerialNumber));
  EXPECT_STREQ("PNPDeviceID",
               SystemCommandKey(SystemCommand::kDiskPnpDeviceId));
  // The columns RM, HOTPLUG and SERIAL are the two flags that RunCommand strips, followed by the
  // value; --exclude filters devices by major number.
  EXPECT_EQ(
      "lsblk --nodeps --noheadings --exclude 1,7,11 --output RM,HOTPLUG,SERIAL",
      SystemCommandLine(SystemCommand::kDiskSerialNumber));
}

// /proc/cpuinfo of an ARM64 machine: one block per processor, each as
// `processors` gives it (implementer, variant, part, revision).
std::string Arm64CpuInfo(
    const std::vector<std::vector<std::string>>& processors) {
  std::string text;
  for (size_t i = 0; i < processors.size(); ++i) {
    const std::vector<std::string>& p = processors[i];
    // Blocks are separated by an empty line and numbered from 0. Only the four fields from p vary;
    // CPU architecture is always 8.
    text += "processor\t: " + std::to_string(i) +
            "\n"
            "BogoMIPS\t: 50.00\n"
            "Features\t: fp asimd evtstrm aes pmull sha1 sha2 crc32 cpuid\n"
            "CPU implementer\t: " +
            p[0] + "\nCPU architecture: 8\nCPU variant\t: " + p[1] +
            "\nCPU part\t: " + p[2] + "\nCPU revision\t: " + p[3] + "\n\n";
  }
  return text;
}

// Path of cpu0's MIDR register file, which is also the origin source when this file answers.
const char kMidrFile[] =
    "/sys/devices/system/cpu/cpu0/regs/identification/midr_el1";

// The ARM64 processor signature on any host: the MIDR register file, else
// the register built from cpuinfo's fields, else zeros with the reason.
TEST(MachineReader, Arm64ProcessorSignature) {
  const std::string a72 = Arm64CpuInfo(
      {{"0x41", "0x0", "0xd08", "3"}, {"0x41", "0x0", "0xd08", "3"}});
  // The signature sets the fields side by side as sixteen upper-case hex digits: implementer 41,
  // variant 3, a fixed F, part D0C and revision 1 give 00000000413FD0C1.
  const std::string n1 = Arm64CpuInfo({{"0x41", "0x3", "0xd0c", "1"}});
  const std::string kNone;
  struct Case {
    const char* name;
    const char* midr;  // null: no register file
    mode_t midr_mode;
    std::string cpuinfo;  // empty: no cpuinfo
    std::string signature;
    std::string source;
    std::string reason;  // a part of the reason
  } const cases[] = {
      {"Cortex-A72 r0p3 board, register file", "0x00000000410fd083\n", 0444,
       kNone, "00000000410FD083", kMidrFile, "MIDR register"},
      {"Neoverse-N1 r3p1 server, cpuinfo only", nullptr, 0444, n1,
       "00000000413FD0C1", "/proc/cpuinfo", "midr_el1 is missing"},
      {"Cortex-A72 with both: the register file answers",
       "0x00000000410fd083\n", 0444, a72, "00000000410FD083", kMidrFile,
       "MIDR register"},
      {"big.LITTLE: the first processor's block, as cpu0's register", nullptr,
       0444,
       Arm64CpuInfo(
           {{"0x41", "0x2", "0xd05", "0"}, {"0x41", "0x4", "0xd0b", "1"}}),
       "00000000412FD050", "/proc/cpuinfo", "first processor"},
      {"register file for root only", "0x00000000410fd083\n", 0400, n1,
       "00000000413FD0C1", "/proc/cpuinfo", "may be read by root only"},
      {"malformed register file", "0xd08zz\n", 0444, n1, "00000000413FD0C1",
       "/proc/cpuinfo", "holds no hexadecimal register value"},
      {"empty register file", "\n", 0444, n1, "00000000413FD0C1",
       "/proc/cpuinfo", "holds no hexadecimal register value"},
      {"register file in decimal", "1091555459\n", 0444, n1, "00000000413FD0C1",
       "/proc/cpuinfo", "holds no hexadecimal register value"},
      {"register value too wide", "0x1000000000000000a\n", 0444, kNone,
       "0000000000000000", "", "holds no hexadecimal register value"},
      {"neither source", nullptr, 0444, kNone, "0000000000000000", "",
       "/proc/cpuinfo cannot be read"},
      {"cpuinfo without a part", nullptr, 0444,
       "processor\t: 0\nCPU implementer\t: 0x41\nCPU architecture: 8\n"
       "CPU variant\t: 0x0\nCPU revision\t: 3\n",
       "0000000000000000", "", "has no CPU part"},
      {"cpuinfo with a part wider than its field", nullptr, 0444,
       Arm64CpuInfo({{"0x41", "0x0", "0x1d08", "3"}}), "0000000000000000", "",
       "CPU part (0x1d08) is not a number"},
      {"cpuinfo of a 32-bit ARM processor", nullptr, 0444,
       "processor\t: 0\nCPU implementer\t: 0x41\nCPU architecture: 7\n"
       "CPU variant\t: 0x0\nCPU part\t: 0xc09\nCPU revision\t: 1\n",
       "0000000000000000", "", "CPU architecture is 7, not AArch64's 8"},
      {"cpuinfo of no ARM64 processor", nullptr, 0444,
       "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i5\n",
       "0000000000000000", "", "no processor names its CPU implementer"},
  };
  // A readable, well-formed register file answers first. One that is root-only, malformed, empty,
  // decimal or too wide is passed over for cpuinfo; 0x1000000000000000a has seventeen hex digits,
  // more than 64 bits hold. Without either source the result is sixteen zeros with an empty
  // source. A part of 0x1d08 needs four digits where the signature keeps three, so it is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MachineTree tree;
    // The register file is written with the case's mode, so the root-only case shows an unreadable
    // file rather than a missing one.
    if (c.midr != nullptr) tree.File(kMidrFile, c.midr, c.midr_mode);
    if (!c.cpuinfo.empty()) tree.File("/proc/cpuinfo", c.cpuinfo);
    MachineOptions options;
    options.root = tree.root();
    // The family is forced to ARM64, so these trees are read the ARM64 way on any host.
    options.processor = ProcessorFamily::kArm64;
    FieldOrigin origin;
    EXPECT_EQ(c.signature, NewMachineReader(options)->CpuSignature(&origin));
    EXPECT_EQ(c.source, origin.source);
    EXPECT_NE(std::string::npos, origin.reason.find(c.reason)) << origin.reason;
  }
}

// Each processor gives the same signature from either source, so a kernel
// update that adds the register file leaves the identity where it was.
TEST(MachineReader, Arm64RegisterFileAndCpuInfoAgree) {
  struct Processor {
    const char* name;
    std::vector<std::string> fields;  // implementer, variant, part, revision
    const char* register_file;
  } const processors[] = {
      {"Cortex-A72 r0p3",
       {"0x41", "0x0", "0xd08", "3"},
       "0x00000000410fd083\n"},
      {"Neoverse-N1 r3p1",
       {"0x41", "0x3", "0xd0c", "1"},
       "0x00000000413fd0c1\n"},
      {"Cortex-A53 r0p4",
       {"0x41", "0x0", "0xd03", "4"},
       "0x00000000410fd034\n"},
      {"ThunderX2 r1p1", {"0x43", "0x1", "0x0af", "1"}, "0x00000000431f0af1\n"},
  };
  for (const Processor& p : processors) {
    SCOPED_TRACE(p.name);
    testing::MachineTree from_register;
    // The register file is lower case and the signature upper case, so equality shows both sources
    // end in one form. ThunderX2 gives 431F0AF1 from 43, 1, F, 0AF and 1.
    from_register.File(kMidrFile, p.register_file);
    testing::MachineTree from_cpuinfo;
    from_cpuinfo.File("/proc/cpuinfo", Arm64CpuInfo({p.fields}));
    MachineOptions options;
    options.processor = ProcessorFamily::kArm64;
    options.root = from_register.root();
    const std::string by_register =
        NewMachineReader(options)->CpuSignature(nullptr);
    options.root = from_cpuinfo.root();
    EXPECT_EQ(by_register, NewMachineReader(options)->CpuSignature(nullptr));
    // Two all-zero failures would also be equal, so a real signature is required.
    EXPECT_NE("0000000000000000", by_register);
  }
}

// The real machine: only what holds on every Linux host.
TEST(MachineReader, RealMachine) {
  const MachineReader& reader = MachineReader::Default();
  EXPECT_EQ(&reader, &MachineReader::Default());

  FieldOrigin cpu_origin;
  const std::string cpu = reader.CpuSignature(&cpu_origin);
  EXPECT_FALSE(cpu_origin.source.empty()) << cpu_origin.reason;
  // A non-empty source means some source answered, and the signature must be sixteen upper-case
  // hex digits.
  ASSERT_EQ(16u, cpu.size());
  for (char c : cpu) EXPECT_TRUE(isdigit(c) || (c >= 'A' && c <= 'F')) << cpu;

  std::vector<NetworkAdapter> adapters;
  ASSERT_EQ(AdapterQuery::kOk, reader.Adapters(&adapters));
  for (const NetworkAdapter& adapter : adapters) {
    SCOPED_TRACE(adapter.name);
    if (adapter.name == "lo") {
      // Loopback must be of kind kOther, and an adapter of any other kind must carry a six-byte
      // address.
      EXPECT_EQ(AdapterKind::kOther, adapter.kind);
    }
    if (adapter.kind != AdapterKind::kOther) {
      EXPECT_EQ(6u, adapter.address.size());
    }
    for (const std::string& ip : adapter.ipv4) {
      // Each IPv4 address must be in dotted form with exactly three dots.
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
