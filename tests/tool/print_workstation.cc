// Prints the parts of varnoTool's workstation record that the terminal
// identifier is made of, one "name=value" line each, so a test can compare
// what the tool declares with what the library sends.

#include <cstdio>

#include "common/codec/text.h"
#include "tool/source/tool/WorkstationInfo.h"

int main() {
  const varno::tool::WorkstationInfo& info =
      varno::tool::WorkstationInfo::Instance();
  std::printf("disk=%s\ncpu=%s\nboard=%s\n",
              comm::WideToAnsi(info.DiskSerial()).c_str(),
              comm::WideToAnsi(info.CpuId()).c_str(),
              comm::WideToAnsi(info.BoardSerial()).c_str());
  return 0;
}
