#include "common/fingerprint/fingerprint.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codec/crypto.h"
#include "common/platform/process.h"
#include "common/ui/message_box.h"
#include "tests/common/fingerprint/fake_machine_reader.h"

namespace comm {
namespace {

using platform::AdapterKind;
using platform::AdapterQuery;
using platform::ProcessStatus;
using platform::SystemCommand;
using testing::FakeMachineReader;
using testing::MakeAdapter;

const char kSignature[] = "000306A9BFEBFBFF";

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
    machine.SetCommand(SystemCommand::kBoardSerialNumber, c.output);
    std::string value = "old";
    std::string error;
    EXPECT_TRUE(ReadCommandValue("SerialNumber",
                                 SystemCommand::kBoardSerialNumber, &value,
                                 &error, machine));
    EXPECT_EQ(c.value, value);
    EXPECT_EQ("", error);
  }
}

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
    if (c.present) machine.commands[SystemCommand::kBoardSerialNumber] = c.run;
    std::string value = "old";
    std::string error = "untouched";
    EXPECT_FALSE(ReadCommandValue("SerialNumber",
                                  SystemCommand::kBoardSerialNumber, &value,
                                  &error, machine));
    EXPECT_EQ("old", value);
    EXPECT_EQ(c.error, error);
  }
}

// The real process road, with the table's command replaced by a fixture
// command that prints the way the real one does.
TEST(ReadCommandValue, ThroughARealCommand) {
  platform::MachineOptions options;
  options.commands[SystemCommand::kBoardSerialNumber] = {"/bin/sh", "-c",
                                                         "printf 'ABC 123\\n'"};
  options.commands[SystemCommand::kDiskPnpDeviceId] = {"/nonexistent/lsblk"};
  auto machine = platform::NewMachineReader(options);
  std::string value;
  std::string error;
  EXPECT_TRUE(ReadCommandValue("SerialNumber",
                               SystemCommand::kBoardSerialNumber, &value,
                               &error, *machine));
  EXPECT_EQ("ABC123", value);
  EXPECT_FALSE(ReadCommandValue("PNPDeviceID", SystemCommand::kDiskPnpDeviceId,
                                &value, &error, *machine));
}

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
    EXPECT_EQ(c.runs, machine.runs);
  }
}

// When the direct query has no serial, the disk serial comes from the lsblk
// rows of every disk: plugging in a USB disk must not change it.
TEST(GetDiskSerial, RemovableDisksDoNotChangeTheCommandSerial) {
  const std::string machine_root =
      std::string(VARNO_FIXTURE_DIR) + "/fingerprint/machines/no-serial";
  const char* const printed[] = {
      " 0 WD-1234\n 0 S3Z9\n",
      " 0 WD-1234\n 1 USB-0042\n 0 S3Z9\n",
      " 1 USB-0042\n 0 WD-1234\n 0 S3Z9\n 1 CARD-7\n",
  };
  for (const char* rows : printed) {
    SCOPED_TRACE(rows);
    platform::MachineOptions options;
    options.root = machine_root;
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

TEST(GetBoardSerial, FirmwareThenCommandThenPlaceholder) {
  struct Case {
    const char* name;
    bool has_field;
    std::string field;
    const char* output;
    std::string serial;
    size_t runs;
  } const cases[] = {
      {"firmware, cleaned like the command", true, "ABC 123", nullptr, "ABC123",
       0},
      {"empty firmware value", true, "   ", "SerialNumber\nABC 123\n", "ABC123",
       1},
      {"command", false, "", "SerialNumber\r\r\nABC 123\r\r\n", "ABC123", 1},
      {"key without value", false, "", "SerialNumber\n", "xxxxxxx", 1},
      {"no command", false, "", nullptr, "xxxxxxx", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachineReader machine;
    machine.has_board_field = c.has_field;
    machine.board_field = c.field;
    if (c.output)
      machine.SetCommand(SystemCommand::kBoardSerialNumber, c.output);
    std::string serial;
    std::string error;
    EXPECT_TRUE(GetBoardSerial(&serial, &error, machine));
    EXPECT_EQ(c.serial, serial);
    EXPECT_EQ(c.runs, machine.runs.size());
  }
}

TEST(GetCpuId, TrimmedSignature) {
  FakeMachineReader machine;
  machine.cpu = " 000906EAB7EBFBFF\n";
  std::string signature;
  std::string error;
  EXPECT_TRUE(GetCpuId(&signature, &error, machine));
  EXPECT_EQ("000906EAB7EBFBFF", signature);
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

  FakeMachineReader machine;
  machine.has_disk_field = true;
  machine.disk_field = " S4EW 0R12  ";
  machine.has_board_field = true;
  machine.board_field = "ABC 123";
  EXPECT_TRUE(MakeTerminalId(&id, &error, machine));
  // MD5 of "S4EW 0R12  " + "000306A9BFEBFBFF" + "ABC123".
  EXPECT_EQ("fe972b9ba62c0a15e84b0b36d919a565", id);
}

// The real readers over a fixture tree and fixture commands: the processor
// is this machine's, everything else comes from the fixture.
TEST(MakeTerminalId, FromAFixtureMachine) {
  const std::string machines =
      std::string(VARNO_FIXTURE_DIR) + "/fingerprint/machines/";
  const std::string cpu = platform::MachineReader::Default().CpuSignature();
  struct Case {
    const char* machine;
    std::vector<std::string> board_command;
    std::string parts;  // disk serial, then board serial
  } const cases[] = {
      {"nvme", {"/nonexistent/dmidecode"}, "S4EW 0R12  |ABC123"},
      {"virtio",
       {"/bin/sh", "-c", "echo 'Board 77'"},
       "1186631533095753|Board77"},
      {"no-serial", {"/nonexistent/dmidecode"}, "xxxxxxx|xxxxxxx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    platform::MachineOptions options;
    options.root = machines + c.machine;
    options.commands[SystemCommand::kBoardSerialNumber] = c.board_command;
    options.commands[SystemCommand::kDiskSerialNumber] = {"/nonexistent/lsblk"};
    options.commands[SystemCommand::kDiskPnpDeviceId] = {"/nonexistent/lsblk"};
    auto machine = platform::NewMachineReader(options);
    const size_t bar = c.parts.find('|');
    std::string id;
    std::string error;
    EXPECT_TRUE(MakeTerminalId(&id, &error, *machine));
    EXPECT_EQ(Md5Hex(c.parts.substr(0, bar) + cpu + c.parts.substr(bar + 1)),
              id);
  }
}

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

TEST(ComputeTerminalId, WithoutDigestFallsBackAndSaysSo) {
  MessageBoxRecorder boxes;
  FakeMachineReader machine;
  machine.commands[SystemCommand::kBoardSerialNumber].status =
      ProcessStatus::kPipeFailed;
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
  ShowMessageBox("LoadHardwareInfo failed()", "医保提示");
  google::RemoveLogSink(&sink);
  ASSERT_EQ(1u, sink.lines.size());
  EXPECT_EQ(std::to_string(google::GLOG_ERROR) +
                " 医保提示: LoadHardwareInfo failed()",
            sink.lines[0]);
}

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
  EXPECT_EQ(std::string::npos, sign.find_first_of("\r\n"));
  EXPECT_GT(sign.size(), 76u);
  EXPECT_EQ(id + "#" + code, AesDecryptFromBase64(sign, "org001"));
  EXPECT_NE(id + "#" + code, AesDecryptFromBase64(sign, "org002"));
}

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
