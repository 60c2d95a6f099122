/*
 * Checks WorkstationInfo::Read against a FakeMachineReader: the fallback order for the disk
 * serial, the board serial, names and network, which values stay empty when reads fail, and the
 * process-wide instance. When no source yields a serial, the disk and board serials read as the
 * placeholder "xxxxxxx".
 */
#include "tool/source/tool/WorkstationInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codec/text.h"
#include "tests/common/fingerprint/fake_machine_reader.h"

namespace varno {
namespace tool {
namespace {

using comm::platform::AdapterKind;
using comm::platform::AdapterQuery;
using comm::platform::SystemCommand;
using comm::testing::FakeMachineReader;
using comm::testing::MakeAdapter;

// Widens ASCII or UTF-8 test text for comparison with the record's fields.
std::u16string U(const char* ascii) { return comm::Utf8ToWide(ascii); }

// A direct field is used when it is not blank after trimming; otherwise the lines after the serial
// command's header are taken with spaces removed and joined, so "WD 1" and "WD 2" give "WD1WD2". A
// header-only output yields empty, and the device-id command is then not used. Without the serial
// command, the device-id lines are taken as they are, and with no source at all the placeholder is
// returned.
TEST(WorkstationInfo, DiskSerialInTheToolsOrder) {
  struct Case {
    const char* name;
    bool has_field;
    std::string field;
    const char* serial_output;  // null: the command is missing
    const char* pnp_output;
    const char* serial;
  } const cases[] = {
      {"direct query", true, "  S4EW0R12", "SerialNumber\nOTHER\n", nullptr,
       "S4EW0R12"},
      {"serial command, two disks", true, "-bad", "SerialNumber\nWD 1\nWD 2\n",
       nullptr, "WD1WD2"},
      {"serial command with key only is taken empty", false, "",
       "SerialNumber\n", "PNPDeviceID\nIDE\\DISK\\5&1A2B\n", ""},
      {"device identifier keeps its backslashes", false, "", nullptr,
       "PNPDeviceID\r\nIDE\\DISK\\5&1A2B\r\n", "IDE\\DISK\\5&1A2B"},
      {"nothing", true, "   ", nullptr, nullptr, "xxxxxxx"},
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
    // Each case reads a fresh record from its own fake machine.
    EXPECT_EQ(U(c.serial), WorkstationInfo::Read(machine).DiskSerial());
  }
}

// The libraries' board serial, with no command: none reads it alike for
// every user.
TEST(WorkstationInfo, BoardSerial) {
  struct Case {
    const char* name;
    bool has_field;
    const char* serial;
  } const cases[] = {
      {"a source every user may read", true, "ABC123"},
      {"none", false, "xxxxxxx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachineReader machine;
    machine.has_board_field = c.has_field;
    // The field text has a space, which the expected "ABC123" shows is removed; without a field
    // the placeholder is returned.
    machine.board_field = "ABC 123";
    EXPECT_EQ(U(c.serial), WorkstationInfo::Read(machine).BoardSerial());
  }
}

// The CPU id comes from the fake reader's default; the MAC is formatted as upper-case hex pairs
// joined by hyphens.
TEST(WorkstationInfo, NamesAndNetwork) {
  FakeMachineReader machine;
  machine.host_name = "HIS-WS-07";
  machine.os_name = "统信UOS 家庭版 20";
  machine.adapters = {MakeAdapter("eth0", AdapterKind::kEthernet,
                                  {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e},
                                  {"192.168.10.21"})};
  WorkstationInfo info = WorkstationInfo::Read(machine);
  EXPECT_EQ(U("000306A9BFEBFBFF"), info.CpuId());
  EXPECT_EQ(U("HIS-WS-07"), info.ComputerName());
  EXPECT_EQ(u"统信UOS 家庭版 20", info.OsName());
  EXPECT_EQ(U("00-1A-2B-3C-4D-5E"), info.MacAddress());
  EXPECT_EQ(U("192.168.10.21"), info.IpAddress());
}

// A failed adapter query, or an adapter with only loopback and zero addresses, leaves both MAC and
// IP empty even though a MAC exists. A missing host name also reads as empty rather than as the
// placeholder.
TEST(WorkstationInfo, UnreadableValuesStayEmpty) {
  struct Case {
    const char* name;
    AdapterQuery query;
    std::vector<std::string> addresses;
  } const cases[] = {
      {"adapter list refused", AdapterQuery::kFailed, {"10.0.0.1"}},
      // GetMacAndIp has a MAC here but fails: neither is kept.
      {"loopback only", AdapterQuery::kOk, {"127.0.0.1", "0.0.0.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachineReader machine;
    machine.has_host_name = false;
    machine.adapter_query = c.query;
    machine.adapters = {MakeAdapter("eth0", AdapterKind::kEthernet,
                                    {1, 2, 3, 4, 5, 6}, c.addresses)};
    WorkstationInfo info = WorkstationInfo::Read(machine);
    EXPECT_EQ(u"", info.ComputerName());
    EXPECT_EQ(u"", info.MacAddress());
    EXPECT_EQ(u"", info.IpAddress());
    EXPECT_EQ(U("xxxxxxx"), info.DiskSerial());
    EXPECT_EQ(U("xxxxxxx"), info.BoardSerial());
  }
}

// Instance always returns the same object and reads the real machine, so only the shape is
// checked: a 16-character CPU id and a non-empty disk serial and OS name.
TEST(WorkstationInfo, OneRecordPerProcess) {
  const WorkstationInfo& info = WorkstationInfo::Instance();
  EXPECT_EQ(&info, &WorkstationInfo::Instance());
  EXPECT_EQ(16u, info.CpuId().size());
  EXPECT_FALSE(info.DiskSerial().empty());
  EXPECT_FALSE(info.OsName().empty());
}

}  // namespace
}  // namespace tool
}  // namespace varno
