// The HIS's request on its way to an XML service: any text the HIS passes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/soap/soap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string json(reinterpret_cast<const char*>(data), size);
  const std::string xml = comm::JsonToSoap(json);
  if (xml.compare(0, sizeof(comm::kSoapDeclaration) - 1,
                  comm::kSoapDeclaration) != 0) {
    __builtin_trap();
  }
  // The envelope made from a request is read back without harm.
  comm::SoapToJson(xml);
  return 0;
}
