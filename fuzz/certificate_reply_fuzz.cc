// The certificate service's answer: converted from the wire's UTF-8, then
// opened (the identity token deciphered into `data`).

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "certificate/source/EcMessage.h"
#include "certificate/source/EcProcessor.h"
#include "certificate/source/MedicalECDecoder.h"
#include "common/codec/text.h"
#include "common/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  // The seeds' tokens are sealed under this organisation's key.
  static const std::string key = qem::MedicalECDecoder::KeyText("H00001");

  qem::EcProcessor processor;
  std::string local;
  try {
    local = processor.DecodeReply(reply);
  } catch (const comm::ConversionError&) {
    // Not UTF-8: the proxy hands back an empty reply with this error.
  }
  const std::string opened =
      qem::MedicalECDecoder::OpenReply(local, key, "IDCODE");
  Json::Value value;
  if (!comm::ParseJson(opened, &value)) __builtin_trap();
  qem::message::IsSuccess(&value);
  qem::message::GetDataText(&value, "name");
  qem::message::SetFailure(&value, "cause");
  return 0;
}
