#ifndef TOOL_SOURCE_TOOL_WORKSTATIONINFO_H_
#define TOOL_SOURCE_TOOL_WORKSTATIONINFO_H_

#include <string>

#include "common/platform/machine.h"

namespace varno {
namespace tool {

// The seven texts with which the tool describes its workstation, sent
// unchanged with the review-status query and the declaration. Values that
// cannot be read are empty, except the disk and board serials, which become
// "xxxxxxx" when no reader answers at all.
class WorkstationInfo {
 public:
  // Reads `reader` now, without touching the process-wide record.
  static WorkstationInfo Read(const comm::platform::MachineReader& reader);

  // The process-wide record, read from the real machine on the first call and
  // kept unchanged until the process exits. User-interface thread only.
  static const WorkstationInfo& Instance();

  std::u16string CpuId() const { return cpu_id_; }
  std::u16string DiskSerial() const { return disk_serial_; }
  std::u16string BoardSerial() const { return board_serial_; }
  std::u16string ComputerName() const { return computer_name_; }
  std::u16string MacAddress() const { return mac_address_; }
  std::u16string IpAddress() const { return ip_address_; }
  std::u16string OsName() const { return os_name_; }

 private:
  WorkstationInfo() = default;

  std::u16string cpu_id_;
  std::u16string disk_serial_;
  std::u16string board_serial_;
  std::u16string computer_name_;
  std::u16string mac_address_;
  std::u16string ip_address_;
  std::u16string os_name_;
};

}  // namespace tool
}  // namespace varno

#endif  // TOOL_SOURCE_TOOL_WORKSTATIONINFO_H_
