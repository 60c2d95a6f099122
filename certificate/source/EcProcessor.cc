/*
 * Converts outgoing requests from the locale's character set to UTF-8 and incoming replies back.
 */
#include "certificate/source/EcProcessor.h"

#include <string>

#include "common/codec/text.h"

namespace qem {

std::string EcProcessor::EncodeRequest(const std::string& request) {
  return comm::AnsiToUtf8(request);
}

std::string EcProcessor::DecodeReply(const std::string& reply) {
  return comm::Utf8ToAnsi(reply);
}

}  // namespace qem
