#include <cstdio>

#include "common/fingerprint/fingerprint.h"

int main() {
  comm::LoadHardwareInfo();
  std::printf("%s\n", comm::GetTerminalId().c_str());
  return 0;
}
