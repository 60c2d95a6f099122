#ifndef CERTIFICATE_SOURCE_ECPROCESSOR_H_
#define CERTIFICATE_SOURCE_ECPROCESSOR_H_

#include <string>

#include "common/http/HttpClientProxy.h"

namespace qem {

// Keeps the wire in UTF-8 while everything inside the certificate library is
// in the locale's character set. Owned by the decoder's proxy.
class EcProcessor : public comm::HttpClientProxy::PostProcessor {
 public:
  EcProcessor() = default;
  EcProcessor(const EcProcessor&) = delete;
  EcProcessor& operator=(const EcProcessor&) = delete;

  std::string EncodeRequest(const std::string& request) override;
  // Throws comm::ConversionError for a reply that is not UTF-8; the proxy
  // turns that into an empty reply with "bad conversion" as its error.
  std::string DecodeReply(const std::string& reply) override;
};

}  // namespace qem

#endif  // CERTIFICATE_SOURCE_ECPROCESSOR_H_
