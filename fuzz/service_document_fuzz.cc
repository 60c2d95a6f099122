// The JSON messages of the library: the HIS's request document and the
// service's replies, parsed, validated, read and written back.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "standard/source/net/HisDocument.h"
#include "standard/source/net/ServiceDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using varno::ServiceDocument;
  const std::string text(reinterpret_cast<const char*>(data), size);

  // As a reply of the service.
  ServiceDocument reply;
  if (reply.Parse(text)) {
    reply.IsSuccess();
    reply.Cause();
    reply.MemberText("funid");
    reply.DataText("bkec07");
    // What the library writes it reads back as the same document.
    const std::string written = reply.Write();
    ServiceDocument again;
    if (!again.Parse(written) || again.Write() != written) __builtin_trap();
  }

  // As the HIS's request, the way the manager takes it apart.
  ServiceDocument request;
  request.Parse(text);
  std::string error;
  if (varno::his::Validate(&request, &error)) {
    if (!error.empty()) __builtin_trap();
    varno::his::Funid(request);
    varno::his::IsMultipleFlag(request);
    std::map<std::string, std::string> extra;
    varno::his::ReadExtra(request, &extra);
    varno::his::DataMember(request, "aac002");
    varno::his::TakeUsr(&request);
    varno::his::TakePwd(&request);
    // Validation leaves `data` an object or null, so it can always be set.
    if (!varno::his::SetDataMember(&request, "bkeb20", "code")) {
      __builtin_trap();
    }
    if (!request.SetDataText("bke728", "terminal")) __builtin_trap();
    request.Write();
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
