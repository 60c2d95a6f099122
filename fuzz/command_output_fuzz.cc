// What the system commands and the firmware print: the fingerprint reads
// disk and board serials out of it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/fingerprint/fingerprint.h"
#include "tests/common/fingerprint/fake_machine_reader.h"

namespace {

// Feeds one fuzz input to the fingerprint readers as the output of system commands and firmware
// fields, and traps when a serial breaks the bounds checked here. The same text stands in, through
// a FakeMachineReader, for the disk serial command, the disk PnP device ID command, then the
// device's own serial field and the board's record. HasBlank flags a space, carriage return or
// line feed, which the checks forbid in command values and board serials.
bool HasBlank(const std::string& value) {
  return value.find_first_of(" \r\n") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using comm::platform::SystemCommand;
  const std::string output(reinterpret_cast<const char*>(data), size);

  // The disk serial field kept from any output is at most 127 bytes.
  if (comm::AcceptDiskSerialField(output).size() > 127) __builtin_trap();

  comm::testing::FakeMachineReader machine;
  machine.SetCommand(SystemCommand::kDiskSerialNumber, output);
  machine.SetCommand(SystemCommand::kDiskPnpDeviceId, output);
  std::string value, error;
  if (comm::ReadCommandValue("SerialNumber", SystemCommand::kDiskSerialNumber,
                             &value, &error, machine) &&
      (value.size() > 511 || HasBlank(value))) {
    __builtin_trap();
  }
  std::string serial;
  comm::GetDiskSerial(&serial, &error, machine);
  // Whatever the commands print, a disk serial comes back non-empty and without blanks.
  if (serial.empty() || HasBlank(serial)) __builtin_trap();

  // The device's own serial field and the board's record.
  machine.has_disk_field = true;
  machine.disk_field = output;
  comm::GetDiskSerial(&serial, &error, machine);
  // With the device's own field set, blanks may pass, but the serial stays non-empty and at most
  // 511 bytes.
  if (serial.empty() || serial.size() > 511) __builtin_trap();
  machine.has_board_field = true;
  machine.board_field = output;
  comm::GetBoardSerial(&serial, &error, machine);
  if (serial.empty() || serial.size() > 511 || HasBlank(serial)) {
    __builtin_trap();
  }
  return 0;
}
