// The machine reader on Windows: what holds on every Windows host (and
// under wine), and the command table with a replaced command.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <string>
#include <vector>

#include "common/platform/machine.h"

namespace comm {
namespace platform {
namespace {

// Only properties that hold on any Windows host are checked here, because the CPU, the adapters
// and the serial numbers differ from one machine to the next.
TEST(WindowsMachine, RealMachine) {
  const MachineReader& reader = MachineReader::Default();
  // Default() must hand back one shared object, so two calls have to give the same address.
  EXPECT_EQ(&reader, &MachineReader::Default());

  FieldOrigin cpu_origin;
  const std::string cpu = reader.CpuSignature(&cpu_origin);
  EXPECT_EQ("CPUID leaf 1 (EAX, EDX)", cpu_origin.source) << cpu_origin.reason;
  // Leaf 1 gives two 32-bit registers, and 8 hex digits each makes 16 characters.
  ASSERT_EQ(16u, cpu.size());
  // Letters must be uppercase, so lowercase "a" to "f" fail this check.
  for (char c : cpu) EXPECT_TRUE(isdigit(c) || (c >= 'A' && c <= 'F')) << cpu;
  // A string of sixteen zeros has the right shape, so it is ruled out separately.
  EXPECT_NE(std::string(16, '0'), cpu);

  std::vector<NetworkAdapter> adapters;
  ASSERT_EQ(AdapterQuery::kOk, reader.Adapters(&adapters));
  for (const NetworkAdapter& adapter : adapters) {
    SCOPED_TRACE(adapter.name);
    for (const std::string& ip : adapter.ipv4) {
      EXPECT_EQ(3, std::count(ip.begin(), ip.end(), '.')) << ip;
      // The loopback adapter is neither Ethernet nor wireless.
      if (ip == "127.0.0.1") {
        EXPECT_EQ(AdapterKind::kOther, adapter.kind);
      }
    }
    // Ethernet and wireless adapters must carry a 6-byte hardware address; kOther adapters such as
    // loopback are exempt.
    if (adapter.kind != AdapterKind::kOther) {
      EXPECT_EQ(6u, adapter.address.size());
    }
  }

  std::string serial;
  FieldOrigin disk;
  // A host may have no readable disk serial, so nothing about the value is asserted; the source
  // must be set exactly when a value was found, and the result is only printed.
  const bool has_disk = reader.DiskSerialField(&serial, &disk);
  // Either way the reader says where it looked.
  EXPECT_FALSE(disk.reason.empty());
  EXPECT_EQ(has_disk, !disk.source.empty()) << disk.reason;
  std::cout << "disk: " << (has_disk ? serial : "-") << " from "
            << disk.source << " because " << disk.reason << "\n";
  FieldOrigin board;
  // The same string is reused, so the board call overwrites the printed disk value.
  const bool has_board = reader.BoardSerialField(&serial, &board);
  EXPECT_EQ(has_board, !board.source.empty()) << board.reason;
  std::cout << "board: " << (has_board ? serial : "-") << " from "
            << board.source << " because " << board.reason << "\n";

  std::string host;
  EXPECT_TRUE(reader.HostName(&host));
  EXPECT_FALSE(host.empty());
  EXPECT_NE(std::string::npos, reader.OsName().find("Windows"))
      << reader.OsName();
}

TEST(WindowsMachine, CommandTable) {
  // Each command is paired with the key that the command prints as its header line.
  EXPECT_STREQ("SerialNumber", SystemCommandKey(SystemCommand::kDiskSerialNumber));
  EXPECT_STREQ("PNPDeviceID", SystemCommandKey(SystemCommand::kDiskPnpDeviceId));
  EXPECT_EQ("wmic diskdrive get SerialNumber",
            SystemCommandLine(SystemCommand::kDiskSerialNumber));
  EXPECT_EQ("wmic diskdrive get PNPDeviceID",
            SystemCommandLine(SystemCommand::kDiskPnpDeviceId));
}

// A replacement prints values only; the table's key line comes before them.
// One that fails gives no key.
TEST(WindowsMachine, ReplacedCommandsFollowTheirKeyLine) {
  MachineOptions options;
  // The replacement prints values without any header line.
  options.commands[SystemCommand::kDiskSerialNumber] = {"cmd", "/c",
                                                        "echo ABC 123"};
  options.commands[SystemCommand::kDiskPnpDeviceId] = {"cmd", "/c", "exit 4"};
  const auto reader = NewMachineReader(options);
  std::string output;
  // The status starts as kSpawnFailed, so reading kExited afterwards shows that RunCommand wrote
  // it.
  ProcessStatus status = ProcessStatus::kSpawnFailed;
  std::string error;
  ASSERT_TRUE(reader->RunCommand(SystemCommand::kDiskSerialNumber, &output,
                                 &status, &error))
      << error;
  EXPECT_EQ(ProcessStatus::kExited, status);
  // The reader puts the table's key and "\n" first, followed by echo's raw output with its CRLF
  // ending.
  EXPECT_EQ("SerialNumber\nABC 123\r\n", output);

  output.clear();
  // The process ran, so the status is kExited, but exit code 4 makes the call fail. The code shows
  // up as "(4)" in the error, and no key line is added to the output.
  EXPECT_FALSE(reader->RunCommand(SystemCommand::kDiskPnpDeviceId, &output,
                                  &status, &error));
  EXPECT_EQ(ProcessStatus::kExited, status);
  EXPECT_NE(std::string::npos, error.find("(4)")) << error;
  EXPECT_EQ("", output);
}

}  // namespace
}  // namespace platform
}  // namespace comm
