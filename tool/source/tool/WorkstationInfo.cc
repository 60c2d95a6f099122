#include "tool/source/tool/WorkstationInfo.h"

#include "common/codec/text.h"
#include "common/fingerprint/fingerprint.h"

namespace varno {
namespace tool {
namespace {

using comm::platform::MachineReader;
using comm::platform::SystemCommand;

// Unlike the terminal identifier, the tool takes a command's answer even when
// the key came with no value, and keeps the device identifier as printed.
std::string ReadDiskSerial(const MachineReader& reader, std::string* error) {
  std::string serial = comm::QueryDiskSerial(reader);
  if (!serial.empty()) return serial;
  if (comm::ReadCommandValue("SerialNumber", SystemCommand::kDiskSerialNumber,
                             &serial, error, reader)) {
    return serial;
  }
  if (comm::ReadCommandValue("PNPDeviceID", SystemCommand::kDiskPnpDeviceId,
                             &serial, error, reader)) {
    return serial;
  }
  return comm::kUnreadableSerial;
}

// os-release is UTF-8 whatever the locale; anything else is read in the
// locale's character set.
std::u16string FromUtf8Text(const std::string& text) {
  try {
    return comm::Utf8ToWide(text);
  } catch (const comm::ConversionError&) {
    return comm::AnsiToWide(text);
  }
}

}  // namespace

WorkstationInfo WorkstationInfo::Read(const MachineReader& reader) {
  WorkstationInfo info;
  std::string scratch;  // the readers' error texts; nobody reads them

  std::string cpu;
  comm::GetCpuId(&cpu, &scratch, reader);
  info.cpu_id_ = comm::AnsiToWide(cpu);
  info.disk_serial_ = comm::AnsiToWide(ReadDiskSerial(reader, &scratch));
  // The board serial is the libraries' own: no command reads it alike for
  // every user, so the tool has no order of its own here.
  std::string board;
  comm::GetBoardSerial(&board, &scratch, reader);
  info.board_serial_ = comm::AnsiToWide(board);

  std::string name;
  if (reader.HostName(&name)) info.computer_name_ = comm::AnsiToWide(name);
  info.os_name_ = FromUtf8Text(reader.OsName());

  std::string mac;
  std::string ip;
  if (comm::GetMacAndIp(&mac, &ip, &scratch, reader)) {
    info.mac_address_ = comm::AnsiToWide(mac);
    info.ip_address_ = comm::AnsiToWide(ip);
  }
  return info;
}

const WorkstationInfo& WorkstationInfo::Instance() {
  // Filled once; hardware changes during a run are not seen.
  static const WorkstationInfo* info =
      new WorkstationInfo(Read(MachineReader::Default()));
  return *info;
}

}  // namespace tool
}  // namespace varno
