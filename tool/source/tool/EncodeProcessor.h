#ifndef TOOL_SOURCE_TOOL_ENCODEPROCESSOR_H_
#define TOOL_SOURCE_TOOL_ENCODEPROCESSOR_H_

#include <string>

#include "common/http/HttpClientProxy.h"

namespace varno {
namespace tool {

// The tool's last word on each request and first on each reply. The tool
// builds its requests in the locale's character set; the JSON wire is UTF-8
// and the XML wire GBK, so both directions convert here. Owned by the
// reviewer's proxy; used on whichever thread runs that proxy, one call at a
// time.
class EncodeProcessor : public comm::HttpClientProxy::PostProcessor {
 public:
  // `xml`: the wire form; `field_key`: the key of the personal members.
  EncodeProcessor(bool xml, const std::string& field_key);
  ~EncodeProcessor() override;
  EncodeProcessor(const EncodeProcessor&) = delete;
  EncodeProcessor& operator=(const EncodeProcessor&) = delete;

  // Each non-empty personal member of `data` ("aac003", "aaz500", "baz550",
  // "aac002") becomes DesEncryptToBase64 of its bytes; the compact text then
  // goes to the wire's code page. A text that is not JSON goes out as it
  // came.
  std::string EncodeRequest(const std::string& request) override;
  // The wire's code page back to the locale's. Throws comm::ConversionError
  // on a JSON reply that is not UTF-8; the proxy turns that into its error.
  std::string DecodeReply(const std::string& reply) override;

 private:
  const bool xml_;
  const std::string field_key_;
};

}  // namespace tool
}  // namespace varno

#endif  // TOOL_SOURCE_TOOL_ENCODEPROCESSOR_H_
