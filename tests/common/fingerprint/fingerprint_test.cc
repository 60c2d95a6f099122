/*
 * Tests the terminal fingerprint. Values are read from command output, and the disk serial falls
 * back from a direct field to a serial command, a device-ID command and a placeholder. The board
 * and processor parts, the adapter chosen for MAC and IP, and the MD5 identifier over disk,
 * processor and board are tested too. Most cases run on FakeMachineReader. Others build device
 * trees with MachineTree and run the real reader, with the disk commands pointed at a nonexistent
 * program. The remaining tests cover the message-box fallback, the AcSign round trip, and that one
 * identifier holds across calls and processes.
 */
#include "common/fingerprint/fingerprint.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/codec/crypto.h"
#include "common/platform/process.h"
#include "common/ui/message_box.h"
#include "tests/common/fingerprint/fake_machine_reader.h"
#include "tests/common/platform/machine_tree.h"

namespace comm {
namespace {

using platform::AdapterKind;
using platform::AdapterQuery;
using platform::ProcessStatus;
using platform::SystemCommand;
using testing::FakeMachineReader;
using testing::MakeAdapter;

const char kSignature[] = "000306A9BFEBFBFF";

// The value is the text after the first occurrence of the key, with spaces, CRs and LFs removed
// everywhere. Tabs go only at the ends, a zero byte ends it, and it is cut to 511 bytes. For
// example, "x SerialNumber SerialNumber 1" gives "SerialNumber1".
TEST(ReadCommandValue, TakesWhatFollowsTheKeyWithoutBlanks) {
  struct Case {
    const char* name;
    std::string output;
    std::string value;
  } const cases[] = {
      {"inner blank", "SerialNumber  \r\r\nABC 123  \r\r\n\r\r\n", "ABC123"},
      {"two disks run together",
       "SerialNumber\nWD-WCC4N1234567 \nS3Z9NX0K123456 \n",
       "WD-WCC4N1234567S3Z9NX0K123456"},
      {"key without value", "SerialNumber\n\n", ""},
      {"first occurrence of the key", "x SerialNumber SerialNumber 1\n",
       "SerialNumber1"},
      {"tabs are trimmed at the ends only", "SerialNumber\n\tA\tB \n", "A\tB"},
      {"a zero byte ends the output", std::string("SerialNumber\nAB\0CD\n", 17),
       "AB"},
      {"GBK bytes pass unchanged", "SerialNumber\n\xb2\xe2\xca\xd4 7\n",
       "\xb2\xe2\xca\xd4"
       "7"},
      {"cut to 511 bytes", "SerialNumber\n" + std::string(600, 'Z'),
       std::string(511, 'Z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachineReader machine;
    machine.SetCommand(SystemCommand::kDiskSerialNumber, c.output);
    // Starting from "old" shows the value is replaced even when the result is empty, as in the
    // key-without-value case.
    std::string value = "old";
    std::string error;
    EXPECT_TRUE(ReadCommandValue("SerialNumber",
                                 SystemCommand::kDiskSerialNumber, &value,
                                 &error, machine));
    EXPECT_EQ(c.value, value);
    EXPECT_EQ("", error);
  }
}

// On failure the value is never touched. A run that succeeds without printing the key returns
// false and leaves error as it was. A pipe failure gets its own message in place of the reader's,
// while a timeout shares "command failed" with a non-zero exit.
TEST(ReadCommandValue, FailsWithoutKeyOrCommand) {
  struct Case {
    const char* name;
    bool present;
    FakeMachineReader::CannedCommand run;
    std::string error;
  } const cases[] = {
      {"key never printed",
       true,
       {ProcessStatus::kExited, 0, "No Instance(s) Available.\n"},
       "untouched"},
      {"pipe not created",
       true,
       {ProcessStatus::kPipeFailed, -1, ""},
       "Get board no fail，craete pip fail!"},
      {"command failed",
       true,
       {ProcessStatus::kExited, 2, "SerialNumber\nX\n"},
       "command failed"},
      {"did not end",
       true,
       {ProcessStatus::kTimedOut, -1, ""},
       "command failed"},
      {"missing command", false, {}, "command not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachineReader machine;
    // Without an entry the fake reports kSpawnFailed with "command not found".
    if (c.present) machine.commands[SystemCommand::kDiskSerialNumber] = c.run;
    std::string value = "old";
    std::string error = "untouched";
    EXPECT_FALSE(ReadCommandValue("SerialNumber",
                                  SystemCommand::kDiskSerialNumber, &value,
                                  &error, machine));
    EXPECT_EQ("old", value);
    EXPECT_EQ(c.error, error);
  }
}

// The real process road, with the table's command replaced by a fixture
// command that prints the way the real one does.
TEST(ReadCommandValue, ThroughARealCommand) {
  platform::MachineOptions options;
  // The command prints a bare row with no SerialNumber text, and the expected value is still
  // ABC123 with the inner blank removed.
  options.commands[SystemCommand::kDiskSerialNumber] = {
      "/bin/sh", "-c", "printf ' 0 0 ABC 123\\n'"};
  // A program that does not exist makes the second read fail without needing any fixture.
  options.commands[SystemCommand::kDiskPnpDeviceId] = {"/nonexistent/lsblk"};
  auto machine = platform::NewMachineReader(options);
  std::string value;
  std::string error;
  EXPECT_TRUE(ReadCommandValue("SerialNumber", SystemCommand::kDiskSerialNumber,
                               &value, &error, *machine));
  EXPECT_EQ("ABC123", value);
  EXPECT_FALSE(ReadCommandValue("PNPDeviceID", SystemCommand::kDiskPnpDeviceId,
                                &value, &error, *machine));
}

// Only leading spaces are skipped, and the next byte must be an ASCII letter or digit, otherwise
// the field is rejected as empty. Trailing blanks stay, a zero byte ends the field, and at most
// 127 bytes are kept. Tabs and non-ASCII first bytes are rejected.
TEST(AcceptDiskSerialField, FirstCharacterAfterBlanksMustBeLetterOrDigit) {
  struct Case {
    std::string field;
    std::string serial;
  } const cases[] = {
      {"WD-WCC4N1234567", "WD-WCC4N1234567"},
      {"     S4EW 0R12  ", "S4EW 0R12  "},  // trailing blanks stay
      {"", ""},                             // no serial (offset 0)
      {"        ", ""},                     // blanks only
      {"  -ABC123", ""},                    // punctuation first
      {".123", ""},
      {"\tABC", ""},  // only blanks are skipped
      {std::string("AB\0CD", 5), "AB"},
      {std::string(200, 'A'), std::string(127, 'A')},
      {"\xb2\xe2\xca\xd4", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(c.serial, AcceptDiskSerialField(c.field));
  }
}

// A direct field that passes AcceptDiskSerialField wins without running anything. Otherwise the
// SerialNumber command runs, then, if its value is empty, the PNPDeviceID command. Backslashes are
// dropped from the device ID, so IDE\DISK\5&1A2B becomes IDEDISK5&1A2B. If all are empty the
// result is the placeholder, and the call still succeeds.
TEST(GetDiskSerial, DirectQueryThenSerialCommandThenDeviceId) {
  struct Case {
    const char* name;
    bool has_field;
    std::string field;
    const char* serial_output;  // null: the command is missing
    const char* pnp_output;
    std::string serial;
    std::vector<SystemCommand> runs;
  } const cases[] = {
      {"direct query answers",
       true,
       "  S4EW0R12",
       "SerialNumber\nOTHER\n",
       nullptr,
       "S4EW0R12",
       {}},
      {"blanks only fall back",
       true,
       "      ",
       "SerialNumber\nWD 1\nWD 2\n",
       nullptr,
       "WD1WD2",
       {SystemCommand::kDiskSerialNumber}},
      {"punctuation first falls back",
       true,
       "-12345",
       "SerialNumber\r\n\r\n",
       "PNPDeviceID\r\nIDE\\DISK\\5&1A2B\r\n",
       "IDEDISK5&1A2B",
       {SystemCommand::kDiskSerialNumber, SystemCommand::kDiskPnpDeviceId}},
      {"no serial field, no commands",
       false,
       "",
       nullptr,
       nullptr,
       "xxxxxxx",
       {SystemCommand::kDiskSerialNumber, SystemCommand::kDiskPnpDeviceId}},
      {"device id without key",
       false,
       "",
       nullptr,
       "error\n",
       "xxxxxxx",
       {SystemCommand::kDiskSerialNumber, SystemCommand::kDiskPnpDeviceId}},
      {"device id of backslashes only",
       false,
       "",
       nullptr,
       "PNPDeviceID\r\\\n\\\r\n",
       "xxxxxxx",
       {SystemCommand::kDiskSerialNumber, SystemCommand::kDiskPnpDeviceId}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachineReader machine;
    machine.has_disk_field = c.has_field;
    machine.disk_field = c.field;
    if (c.serial_output)
      machine.SetCommand(SystemCommand::kDiskSerialNumber, c.serial_output);
    if (c.pnp_output)
      machine.SetCommand(SystemCommand::kDiskPnpDeviceId, c.pnp_output);
    std::string serial;
    std::string error;
    EXPECT_TRUE(GetDiskSerial(&serial, &error, machine));
    EXPECT_EQ(c.serial, serial);
    // Comparing runs checks both which commands were tried and their order. When the direct query
    // answers, none runs.
    EXPECT_EQ(c.runs, machine.runs);
  }
}

// When the direct query has no serial, the disk serial comes from the lsblk
// rows of every disk: plugging in a USB disk must not change it.
TEST(GetDiskSerial, RemovableDisksDoNotChangeTheCommandSerial) {
  // This fixture machine yields no direct serial, so the value comes from the printed rows. Only
  // rows whose two leading columns are both 0 are kept, and their serials are joined in order.
  // Each variant therefore gives WD-1234S3Z9.
  const std::string machine_root =
      std::string(VARNO_FIXTURE_DIR) + "/fingerprint/machines/no-serial";
  const char* const printed[] = {
      " 0       0 WD-1234\n 0       0 S3Z9\n",
      " 0       0 WD-1234\n 1       1 USB-0042\n 0       0 S3Z9\n",
      // A USB disk that calls itself fixed is still on a hot-plug bus.
      " 0       1 USBDISK-42\n 0       0 WD-1234\n 0       0 S3Z9\n"
      " 1       1 CARD-7\n",
  };
  for (const char* rows : printed) {
    SCOPED_TRACE(rows);
    platform::MachineOptions options;
    options.root = machine_root;
    // Under sh -c the word after the script becomes $0, so printf '%s' "$0" prints the rows
    // verbatim.
    options.commands[SystemCommand::kDiskSerialNumber] = {
        "/bin/sh", "-c", "printf '%s' \"$0\"", rows};
    options.commands[SystemCommand::kDiskPnpDeviceId] = {"/nonexistent/lsblk"};
    auto machine = platform::NewMachineReader(options);
    std::string serial;
    std::string error;
    EXPECT_TRUE(GetDiskSerial(&serial, &error, *machine));
    EXPECT_EQ("WD-1234S3Z9", serial);
  }
}

// No child process ever runs for the board: every board command reads what
// root alone may read.
TEST(GetBoardSerial, ReaderElsePlaceholderWithoutCommand) {
  // The board field is cleaned like a command value, and blanks only or no field gives the
  // placeholder. The disk command is canned only so that an empty runs list proves nothing was
  // started.
  struct Case {
    const char* name;
    bool has_field;
    std::string field;
    std::string serial;
  } const cases[] = {
      {"cleaned like a command value", true, "ABC 123", "ABC123"},
      {"blanks only", true, "   ", "xxxxxxx"},
      {"none", false, "", "xxxxxxx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachineReader machine;
    machine.has_board_field = c.has_field;
    machine.board_field = c.field;
    machine.SetCommand(SystemCommand::kDiskSerialNumber, "SerialNumber\nX\n");
    std::string serial;
    std::string error;
    EXPECT_TRUE(GetBoardSerial(&serial, &error, machine));
    EXPECT_EQ(c.serial, serial);
    EXPECT_TRUE(machine.runs.empty());
  }
}

TEST(GetCpuId, TrimmedSignature) {
  FakeMachineReader machine;
  // Whitespace at both ends, including the newline, is trimmed.
  machine.cpu = " 000906EAB7EBFBFF\n";
  std::string signature;
  std::string error;
  EXPECT_TRUE(GetCpuId(&signature, &error, machine));
  EXPECT_EQ("000906EAB7EBFBFF", signature);
}

// The processor part says which source answered; zeros, from a processor
// that could not be asked, are a placeholder like the serials'.
TEST(ExplainTerminalId, ProcessorPartFromTheReadersOrigin) {
  // The fake has no serials, so the digest covers placeholder, processor value and placeholder.
  // The processor part takes its source from the origin, or "placeholder" when the origin names
  // none, and passes the reason through.
  struct Case {
    const char* name;
    std::string cpu;
    platform::FieldOrigin origin;
    std::string source;
  } const cases[] = {
      {"ARM64 register built from cpuinfo",
       "00000000413FD0C1",
       {"/proc/cpuinfo", "midr_el1 is missing, so cpuinfo's fields"},
       "/proc/cpuinfo"},
      {"no source answered",
       "0000000000000000",
       {"", "midr_el1 is missing, and /proc/cpuinfo cannot be read"},
       "placeholder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachineReader machine;
    machine.cpu = c.cpu;
    machine.cpu_origin = c.origin;
    std::string id;
    std::vector<IdentifierPart> parts;
    std::string error;
    EXPECT_TRUE(ExplainTerminalId(&id, &parts, &error, machine));
    EXPECT_EQ(Md5Hex("xxxxxxx" + c.cpu + "xxxxxxx"), id);
    ASSERT_EQ(3u, parts.size());
    EXPECT_EQ("cpu", parts[1].name);
    EXPECT_EQ(c.cpu, parts[1].value);
    EXPECT_EQ(c.source, parts[1].source);
    EXPECT_EQ(c.origin.reason, parts[1].reason);
  }
}

TEST(GetMacAndIp, FirstQualifyingAdapter) {
  const std::vector<unsigned char> mac1 = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  const std::vector<unsigned char> mac2 = {0x0a, 0xbc, 0x01, 0x02, 0xef, 0xff};
  struct Case {
    const char* name;
    std::vector<platform::NetworkAdapter> adapters;
    bool ok;
    std::string mac;
    std::string ip;
  } const cases[] = {
      {"Ethernet",
       {MakeAdapter("eth0", AdapterKind::kEthernet, mac1, {"192.168.1.20"})},
       true,
       "00-1A-2B-3C-4D-5E",
       "192.168.1.20"},
      {"0.0.0.0 only is skipped",
       {MakeAdapter("eth0", AdapterKind::kEthernet, mac1, {"0.0.0.0"}),
        MakeAdapter("wlan0", AdapterKind::kWireless, mac2, {"10.0.0.7"})},
       true,
       "0A-BC-01-02-EF-FF",
       "10.0.0.7"},
      {"no address is skipped",
       {MakeAdapter("eth0", AdapterKind::kEthernet, mac1, {}),
        MakeAdapter("eth1", AdapterKind::kEthernet, mac2, {"10.0.0.8"})},
       true,
       "0A-BC-01-02-EF-FF",
       "10.0.0.8"},
      {"loopback address passed over",
       {MakeAdapter("eth0", AdapterKind::kEthernet, mac1,
                    {"127.0.0.1", "10.1.2.3"})},
       true,
       "00-1A-2B-3C-4D-5E",
       "10.1.2.3"},
      {"other kinds and other address lengths are skipped",
       {MakeAdapter("lo", AdapterKind::kOther, mac2, {"127.0.0.1"}),
        MakeAdapter("ib0", AdapterKind::kEthernet, {1, 2, 3, 4, 5, 6, 7, 8},
                    {"10.9.9.9"}),
        MakeAdapter("eth0", AdapterKind::kEthernet, mac1, {"172.16.0.1"})},
       true,
       "00-1A-2B-3C-4D-5E",
       "172.16.0.1"},
      {"127.0.0.1 and 0.0.0.0 only: fails, no other adapter tried",
       {MakeAdapter("eth0", AdapterKind::kEthernet, mac1,
                    {"127.0.0.1", "0.0.0.0"}),
        MakeAdapter("eth1", AdapterKind::kEthernet, mac2, {"10.0.0.9"})},
       false,
       "00-1A-2B-3C-4D-5E",
       ""},
      {"no adapter", {}, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachineReader machine;
    machine.adapters = c.adapters;
    std::string mac;
    std::string ip;
    std::string error;
    EXPECT_EQ(c.ok, GetMacAndIp(&mac, &ip, &error, machine));
    EXPECT_EQ(c.mac, mac);
    EXPECT_EQ(c.ip, ip);
    // A failed search still leaves error empty; only adapter-list errors write it.
    EXPECT_EQ("", error);
  }
}

TEST(GetMacAndIp, AdapterListErrors) {
  struct Case {
    AdapterQuery query;
    std::string error;
  } const cases[] = {
      {AdapterQuery::kNoMemory, "malloc error, may insufficient memory"},
      {AdapterQuery::kNoMemoryForCopy, "could not find adapter"},
      {AdapterQuery::kFailed, "Call to GetAdaptersInfo failed"},
  };
  // Each query failure has its own message and leaves mac empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    FakeMachineReader machine;
    machine.adapter_query = c.query;
    std::string mac;
    std::string ip;
    std::string error;
    EXPECT_FALSE(GetMacAndIp(&mac, &ip, &error, machine));
    EXPECT_EQ(c.error, error);
    EXPECT_EQ("", mac);
  }
}

TEST(MakeTerminalId, DigestOfDiskSignatureAndBoard) {
  FakeMachineReader nothing;
  std::string id;
  std::string error;
  EXPECT_TRUE(MakeTerminalId(&id, &error, nothing));
  // MD5 of "xxxxxxx" + "000306A9BFEBFBFF" + "xxxxxxx".
  EXPECT_EQ("5f676581f922bec6c43ed77df12236ba", id);
  EXPECT_EQ(Md5Hex(std::string("xxxxxxx") + kSignature + "xxxxxxx"), id);

  // The accepted disk field is used with its trailing blanks, while the board field loses its
  // inner blank.
  FakeMachineReader machine;
  machine.has_disk_field = true;
  machine.disk_field = " S4EW 0R12  ";
  machine.has_board_field = true;
  machine.board_field = "ABC 123";
  EXPECT_TRUE(MakeTerminalId(&id, &error, machine));
  // MD5 of "S4EW 0R12  " + "000306A9BFEBFBFF" + "ABC123".
  EXPECT_EQ("fe972b9ba62c0a15e84b0b36d919a565", id);
}

// Pieces of fixture machines, placed where the kernel puts such hardware.
using testing::MachineTree;

// A SCSI unit serial number page as the kernel hands it out.
std::string UnitSerialPage(const std::string& serial) {
  // The serial's length goes into a single byte after the header, so serials over 255 bytes would
  // not be described correctly.
  return std::string("\x00\x80\x00", 3) + static_cast<char>(serial.size()) +
         serial;
}

MachineTree::Disk NvmeDisk(const std::string& serial_file) {
  // Partitions p1 to p3 take minors 1 to 3. An empty serial_file leaves out device/serial and
  // models a disk that reports no serial.
  MachineTree::Disk disk{
      "nvme0n1",
      "pci0000:00/0000:00:1d.0/nvme/nvme0",
      "259:0",
      {},
      {{"nvme0n1p1", "259:1"}, {"nvme0n1p2", "259:2"}, {"nvme0n1p3", "259:3"}}};
  if (!serial_file.empty()) {
    disk.files.push_back({"device/serial", serial_file});
  }
  return disk;
}

MachineTree::Disk SataDisk(const std::string& name, int port,
                           const std::string& number,
                           const std::string& page_serial) {
  // Port numbers start at 1 and map to SCSI host port-1, so port 2 gives ata2/host1. Partitions
  // take the disk's minor plus 1 and 2, so "8:16" gives 8:17 and 8:18. An empty page_serial leaves
  // out vpd_pg80.
  const std::string host = std::to_string(port - 1);
  const std::string minor = number.substr(number.find(':') + 1);
  MachineTree::Disk disk{
      name,
      "pci0000:00/0000:00:17.0/ata" + std::to_string(port) + "/host" + host +
          "/target" + host + ":0:0/" + host + ":0:0:0",
      number,
      {{"removable", "0\n"}},
      {{name + "1", "8:" + std::to_string(std::stoi(minor) + 1)},
       {name + "2", "8:" + std::to_string(std::stoi(minor) + 2)}}};
  if (!page_serial.empty()) {
    disk.files.push_back({"device/vpd_pg80", UnitSerialPage(page_serial)});
  }
  return disk;
}

// A USB hard disk: it reports removable = 0 like a fixed disk, and its name
// comes before the system disk's in kernel name order.
MachineTree::Disk UsbDisk(const std::string& name, const std::string& number) {
  // Apart from its name and number, the only thing setting this disk apart from a fixed one is its
  // path through a USB port. It has no partitions.
  return {
      name,
      "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/"
      "6:0:0:0",
      number,
      {{"removable", "0\n"}, {"device/vpd_pg80", UnitSerialPage("USBDISK-42")}},
      {}};
}

MachineTree::Disk MmcDisk(const std::string& name, const std::string& number,
                          const std::string& type, const std::string& serial) {
  // name.substr(6) is what follows "mmcblk", so "mmcblk1" gives host mmc1. The two mmc cases below
  // differ in type, and the SD card is passed over even when its name comes first.
  const std::string host = "mmc" + name.substr(6);
  return {name,
          "platform/fe32000" + name.substr(6) + ".mmc/mmc_host/" + host + "/" +
              host + ":0001",
          number,
          {{"removable", "0\n"},
           {"device/type", type + "\n"},
           {"device/serial", serial + "\n"}},
          {}};
}

// Where NvmeDisk's disk lands in the tree, used to place dm-0 over partition 3.
const std::string kNvme =
    "/sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0/block/nvme0n1";

// Builds dm-1 over dm-0 over nvme0n1p3, so the reader must walk two stacked devices down to the
// physical disk.
void LvmOverLuks(MachineTree* machine) {
  machine->AddDisk(NvmeDisk("S4EW0R12\n"));
  machine->AddStacked("dm-0", "253:0", "nvme0n1p3_crypt",
                      {kNvme + "/nvme0n1p3"});
  machine->AddStacked("dm-1", "253:1", "vg-root",
                      {"/sys/devices/virtual/block/dm-0"});
}

// The identifier of each fixture machine, with and without the device that
// comes and goes: the real readers over a fixture tree, the processor this
// machine's, the disk commands missing so only the direct reader answers.
TEST(MakeTerminalId, FixtureMachinesWithAndWithoutDevicesThatComeAndGo) {
  // The processor part is read from this machine rather than the tree, so the expected digest uses
  // the same call.
  const std::string cpu =
      platform::MachineReader::Default().CpuSignature(nullptr);
  struct Case {
    const char* name;
    std::function<void(MachineTree*)> build;
    std::function<void(MachineTree*)> comes_and_goes;
    std::string disk;
    std::string disk_source;
    std::string reason;  // a part of the disk's reason
    std::string board;
  } const cases[] = {
      {"NVMe system disk, a USB disk with removable = 0",
       [](MachineTree* m) {
         m->AddDisk(NvmeDisk("S4EW 0R12  \n"));
         // Trailing blanks of the serial file stay in the expected value, and only the newline
         // goes.
         m->MountRoot("259:2", "ext4", "/dev/nvme0n1p2");
       },
       [](MachineTree* m) { m->AddDisk(UsbDisk("sda", "8:48")); },
       "S4EW 0R12  ", "/sys/block/nvme0n1/device/serial",
       "nvme0n1 holds the root file system", "xxxxxxx"},
      {"container root on an NVMe machine, a USB disk",
       [](MachineTree* m) {
         m->AddDisk(NvmeDisk("S4EW0R12\n"));
         // The overlay root names no block device. The reason shows the fallback to name order,
         // and the USB sda, though earlier by name, is not taken.
         m->MountRoot("0:52", "overlay", "overlay");
       },
       [](MachineTree* m) { m->AddDisk(UsbDisk("sda", "8:48")); }, "S4EW0R12",
       "/sys/block/nvme0n1/device/serial",
       "the first fixed physical disk in kernel name order: nvme0n1",
       "xxxxxxx"},
      {"virtio, a USB disk",
       [](MachineTree* m) {
         m->AddDisk({"vda",
                     "pci0000:00/0000:00:02.0/virtio1",
                     "254:0",
                     {{"serial", "1186631533095753"}},
                     {{"vda1", "254:1"}}});
         m->MountRoot("254:1", "ext4", "/dev/vda1");
       },
       [](MachineTree* m) { m->AddDisk(UsbDisk("sda", "8:48")); },
       "1186631533095753", "/sys/block/vda/serial", "vda holds", "xxxxxxx"},
      {"SATA, an SD card",
       [](MachineTree* m) {
         // Leading blanks in the page serial are dropped, giving WD-WCC4N1234567.
         m->AddDisk(SataDisk("sda", 1, "8:0", "     WD-WCC4N1234567"));
         m->MountRoot("8:2", "ext4", "/dev/sda2");
       },
       [](MachineTree* m) {
         m->AddDisk(MmcDisk("mmcblk0", "179:0", "SD", "0x1234abcd"));
       },
       "WD-WCC4N1234567", "/sys/block/sda/device/vpd_pg80", "sda holds",
       "xxxxxxx"},
      {"eMMC under a network root, an SD card named first",
       [](MachineTree* m) {
         m->AddDisk(MmcDisk("mmcblk1", "179:8", "MMC", "0x0badcafe"));
         m->MountRoot("0:61", "nfs4", "10.0.0.1:/srv/root");
       },
       [](MachineTree* m) {
         m->AddDisk(MmcDisk("mmcblk0", "179:0", "SD", "0x1234abcd"));
       },
       "0x0badcafe", "/sys/block/mmcblk1/device/serial",
       "kernel name order: mmcblk1", "xxxxxxx"},
      {"root on LVM over LUKS over NVMe, a USB disk",
       [](MachineTree* m) {
         LvmOverLuks(m);
         m->MountRoot("253:1", "ext4", "/dev/mapper/vg-root");
       },
       [](MachineTree* m) { m->AddDisk(UsbDisk("sda", "8:48")); }, "S4EW0R12",
       "/sys/block/nvme0n1/device/serial",
       "dm-1 over dm-0 over nvme0n1p3 on nvme0n1", "xxxxxxx"},
      {"btrfs (no device number) on LVM over LUKS, a USB disk",
       [](MachineTree* m) {
         LvmOverLuks(m);
         // 0:31 names no device in the tree, yet the expected disk and source match the LVM case
         // mounted on 253:1.
         m->MountRoot("0:31", "btrfs", "/dev/mapper/vg-root");
       },
       [](MachineTree* m) { m->AddDisk(UsbDisk("sda", "8:48")); }, "S4EW0R12",
       "/sys/block/nvme0n1/device/serial", "nvme0n1 holds", "xxxxxxx"},
      {"md RAID1 root, a USB disk",
       [](MachineTree* m) {
         // sdb is added first and listed first among md0's members. The expected serial is still
         // sda's.
         const std::string sdb =
             m->AddDisk(SataDisk("sdb", 2, "8:16", "     WD-BBBB2222"));
         const std::string sda =
             m->AddDisk(SataDisk("sda", 1, "8:0", "     WD-AAAA1111"));
         m->AddStacked("md0", "9:0", "", {sdb + "/sdb1", sda + "/sda1"});
         m->MountRoot("9:0", "ext4", "/dev/md0");
       },
       [](MachineTree* m) { m->AddDisk(UsbDisk("sdc", "8:32")); },
       "WD-AAAA1111", "/sys/block/sda/device/vpd_pg80",
       "md0 over sda1 on sda and sdb1 on sdb; the first of its disks",
       "xxxxxxx"},
      {"a serial only udev knows",
       [](MachineTree* m) {
         m->AddDisk(SataDisk("sda", 1, "8:0", ""));
         // The udev record for block device 8:0 supplies ID_SERIAL_SHORT when sda has no serial
         // page. The expected source names that file and field.
         m->File("/run/udev/data/b8:0",
                 "S:disk/by-id/ata-WDC_WD10_Z1D2X3\nE:ID_SERIAL=WDC_WD10_"
                 "Z1D2X3\nE:ID_SERIAL_SHORT=Z1D2X3\n");
         m->MountRoot("8:1", "ext4", "/dev/sda1");
       },
       [](MachineTree* m) { m->AddDisk(UsbDisk("sdb", "8:16")); }, "Z1D2X3",
       "/run/udev/data/b8:0 ID_SERIAL_SHORT", "sda holds", "xxxxxxx"},
      {"board serial readable by every user",
       [](MachineTree* m) {
         m->AddDisk(NvmeDisk("S4EW0R12\n"));
         m->MountRoot("259:2", "ext4", "/dev/nvme0n1p2");
         // Mode 0444 lets every user read the board serial. With 0400 in the next case the
         // placeholder is expected even for root, so the identifier does not depend on who runs
         // it.
         m->File("/sys/class/dmi/id/board_serial", "ABC 123\n", 0444);
       },
       [](MachineTree* m) { m->AddDisk(UsbDisk("sda", "8:48")); }, "S4EW0R12",
       "/sys/block/nvme0n1/device/serial", "nvme0n1 holds", "ABC123"},
      {"board serial for root only: nobody's, root's neither",
       [](MachineTree* m) {
         m->AddDisk(NvmeDisk("S4EW0R12\n"));
         m->MountRoot("259:2", "ext4", "/dev/nvme0n1p2");
         m->File("/sys/class/dmi/id/board_serial", "ABC 123\n", 0400);
       },
       [](MachineTree* m) { m->AddDisk(UsbDisk("sda", "8:48")); }, "S4EW0R12",
       "/sys/block/nvme0n1/device/serial", "nvme0n1 holds", "xxxxxxx"},
      {"no disk serial at all, a USB disk that has one",
       [](MachineTree* m) {
         // The NVMe disk has no serial file, and the USB disk's serial is not used in its place.
         m->AddDisk(NvmeDisk(""));
         m->MountRoot("259:2", "ext4", "/dev/nvme0n1p2");
       },
       [](MachineTree* m) { m->AddDisk(UsbDisk("sda", "8:48")); }, "xxxxxxx",
       "placeholder", "reports no serial", "xxxxxxx"},
  };
  for (const Case& c : cases) {
    for (bool plugged : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (plugged ? ", plugged" : ""));
      MachineTree tree;
      c.build(&tree);
      if (plugged) c.comes_and_goes(&tree);
      platform::MachineOptions options;
      options.root = tree.root();
      // Both disk commands point at a program that does not exist, so only the direct reader can
      // answer.
      options.commands[SystemCommand::kDiskSerialNumber] = {
          "/nonexistent/lsblk"};
      options.commands[SystemCommand::kDiskPnpDeviceId] = {
          "/nonexistent/lsblk"};
      auto machine = platform::NewMachineReader(options);
      std::string id;
      std::vector<IdentifierPart> parts;
      std::string error;
      EXPECT_TRUE(ExplainTerminalId(&id, &parts, &error, *machine));
      EXPECT_EQ(Md5Hex(c.disk + cpu + c.board), id);
      ASSERT_EQ(3u, parts.size());
      EXPECT_EQ("disk", parts[0].name);
      EXPECT_EQ(c.disk, parts[0].value);
      EXPECT_EQ(c.disk_source, parts[0].source);
      EXPECT_NE(std::string::npos, parts[0].reason.find(c.reason))
          << parts[0].reason;
      EXPECT_EQ(c.board, parts[2].value) << parts[2].reason;
      std::string made;
      // MakeTerminalId must agree with ExplainTerminalId on the same machine.
      EXPECT_TRUE(MakeTerminalId(&made, &error, *machine));
      EXPECT_EQ(id, made);
    }
  }
}

// Installs a handler for its lifetime and restores the previous one on destruction. Each box is
// recorded as "caption|text". The handler captures this, so the recorder must outlive any box
// shown.
class MessageBoxRecorder {
 public:
  MessageBoxRecorder() {
    previous_ = SetMessageBoxHandler(
        [this](const std::string& text, const std::string& caption) {
          shown_.push_back(caption + "|" + text);
        });
  }
  ~MessageBoxRecorder() { SetMessageBoxHandler(previous_); }
  const std::vector<std::string>& shown() const { return shown_; }

 private:
  MessageBoxHandler previous_;
  std::vector<std::string> shown_;
};

// Both disk commands fail to create a pipe, and the digest function returns empty.
// ComputeTerminalId then returns "xxxx" and shows exactly one box, carrying the pipe-failure
// message. The second call, with the default digest and fake, matches MakeTerminalId's result and
// shows nothing more.
TEST(ComputeTerminalId, WithoutDigestFallsBackAndSaysSo) {
  MessageBoxRecorder boxes;
  FakeMachineReader machine;
  for (SystemCommand command :
       {SystemCommand::kDiskSerialNumber, SystemCommand::kDiskPnpDeviceId}) {
    machine.commands[command].status = ProcessStatus::kPipeFailed;
  }
  // The second argument replaces the digest. Returning an empty string is how a digest failure is
  // simulated.
  EXPECT_EQ("xxxx", ComputeTerminalId(machine, [](const std::string&) {
              return std::string();
            }));
  ASSERT_EQ(1u, boxes.shown().size());
  EXPECT_EQ(
      "医保提示|LoadHardwareInfo failed(Get board no fail，craete pip fail!)",
      boxes.shown()[0]);

  EXPECT_EQ("5f676581f922bec6c43ed77df12236ba",
            ComputeTerminalId(FakeMachineReader()));
  EXPECT_EQ(1u, boxes.shown().size());
}

class CapturingSink : public google::LogSink {
 public:
  // Keeps only severity and message text; file, line and time are ignored.
  void send(google::LogSeverity severity, const char*, const char*, int,
            const google::LogMessageTime&, const char* message,
            size_t length) override {
    lines.push_back(std::to_string(severity) + " " +
                    std::string(message, length));
  }
  std::vector<std::string> lines;
};

TEST(ShowMessageBox, WithoutHandlerBecomesAnErrorLine) {
  CapturingSink sink;
  google::AddLogSink(&sink);
  // No handler is installed at this point, so the box becomes an ERROR log line "caption: text".
  ShowMessageBox("LoadHardwareInfo failed()", "医保提示");
  // The sink is removed before asserting, so later logging cannot add lines.
  google::RemoveLogSink(&sink);
  ASSERT_EQ(1u, sink.lines.size());
  EXPECT_EQ(std::to_string(google::GLOG_ERROR) +
                " 医保提示: LoadHardwareInfo failed()",
            sink.lines[0]);
}

// The identifier is checked before the auth code, so an empty identifier reports its error even
// when the code is empty too. On failure sign keeps its old value.
TEST(MakeAcSign, ErrorsAndASignatureThatDeciphersBack) {
  struct Case {
    std::string id;
    std::string code;
    std::string error;
  } const cases[] = {
      {"", "AUTH01", "Make AcSign error: Get Term Id error!"},
      {"", "", "Make AcSign error: Get Term Id error!"},
      {"5f676581f922bec6c43ed77df12236ba", "",
       "Make AcSign error: Get authCode error!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::string sign = "old";
    std::string error;
    EXPECT_FALSE(MakeAcSignFor(c.id, "org001", c.code, &sign, &error));
    EXPECT_EQ(c.error, error);
    EXPECT_EQ("old", sign);
  }

  const std::string id = "5f676581f922bec6c43ed77df12236ba";
  const std::string code =
      "8d3b1c0e-authorization-code-long-enough-for-two-lines-of-base64";
  std::string sign;
  std::string error;
  ASSERT_TRUE(MakeAcSignFor(id, "org001", code, &sign, &error));
  // The long code makes the Base64 text longer than 76 characters, the usual line length for
  // Base64 line breaks. No CR or LF then shows the signature comes out as one line.
  EXPECT_EQ(std::string::npos, sign.find_first_of("\r\n"));
  EXPECT_GT(sign.size(), 76u);
  EXPECT_EQ(id + "#" + code, AesDecryptFromBase64(sign, "org001"));
  // Decrypting with another organisation code must not give back the plaintext, so the
  // organisation code acts as the key.
  EXPECT_NE(id + "#" + code, AesDecryptFromBase64(sign, "org002"));
}

// A second LoadHardwareInfo keeps the same identifier: 32 lowercase hex digits. MakeAcSign signs
// with that loaded identifier.
TEST(LoadHardwareInfo, OneIdentifierPerProcessAndAcrossProcesses) {
  EXPECT_TRUE(LoadHardwareInfo());
  const std::string id = GetTerminalId();
  ASSERT_EQ(32u, id.size());
  EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdef")) << id;
  EXPECT_TRUE(LoadHardwareInfo());
  EXPECT_EQ(id, GetTerminalId());

  std::string sign;
  std::string error;
  ASSERT_TRUE(MakeAcSign("org001", "AUTH01", &sign, &error)) << error;
  EXPECT_EQ(id + "#AUTH01", AesDecryptFromBase64(sign, "org001"));

  const std::string program = std::string(VARNO_BIN_DIR) + "/print_terminal_id";
  // print_terminal_id runs twice as a separate process and must print the same identifier followed
  // by a newline.
  for (int run = 0; run < 2; ++run) {
    platform::ProcessResult result;
    ASSERT_TRUE(platform::RunProcess({program}, platform::ProcessLimits(),
                                     &result, &error))
        << error;
    EXPECT_EQ(ProcessStatus::kExited, result.status);
    EXPECT_EQ(id + "\n", result.output);
  }
}

}  // namespace
}  // namespace comm
