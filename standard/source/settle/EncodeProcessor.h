#ifndef STANDARD_SOURCE_SETTLE_ENCODEPROCESSOR_H_
#define STANDARD_SOURCE_SETTLE_ENCODEPROCESSOR_H_

#include <json/json.h>

#include <string>

#include "common/http/HttpClientProxy.h"

namespace varno {

// The test environment's rewrite of a request's function identifier: every
// "yb" becomes "test", then every "F" becomes "T", then ".test" is appended
// when it contains "public_type.". Returns the compact text of the request; a
// request without a text `funid` comes back only rewritten by the writer, and
// a text that is not JSON comes back unchanged.
std::string RewriteTestFunid(const std::string& request);
// The same rewrite on a parsed request; anything but an object with a text
// `funid` is left alone.
void RewriteTestFunid(Json::Value* request);

// The servicer's processor: enciphers the sensitive members of `data` and, in
// XML mode, moves the text between UTF-8 and GBK, the XML wire's code page.
// Owned by the servicer's proxy; keeps no state between calls.
class EncodeProcessor : public comm::HttpClientProxy::PostProcessor {
 public:
  // `xml`: the XML wire; `field_key`: the key of the field cipher.
  EncodeProcessor(bool xml, const std::string& field_key);
  ~EncodeProcessor() override;
  EncodeProcessor(const EncodeProcessor&) = delete;
  EncodeProcessor& operator=(const EncodeProcessor&) = delete;

  // Each non-empty sensitive member ("aac003", "aaz500", "baz550", "aac002")
  // is replaced by the field cipher of its GBK bytes; other members, and the
  // empty or missing ones, are left alone. A number or boolean there is
  // enciphered in its text form; an array, an object or null is left alone.
  // A request text is parsed and handed to EncodeDocument; one that is not
  // JSON goes out unchanged.
  std::string EncodeRequest(const std::string& request) override;
  std::string EncodeDocument(Json::Value* request) override;
  std::string DecodeReply(const std::string& reply) override;

 protected:
  bool xml() const { return xml_; }

 private:
  bool xml_;
  std::string fieldKey_;
};

// EncodeProcessor for the test environment: the function identifier is
// rewritten first.
class TestEncodeProcessor : public EncodeProcessor {
 public:
  TestEncodeProcessor(bool xml, const std::string& field_key);

  std::string EncodeDocument(Json::Value* request) override;
};

// The settlement processor: settlement requests go out as the HIS wrote them,
// neither enciphered nor converted.
class SettleEncodeProcessor : public comm::HttpClientProxy::PostProcessor {
 public:
  SettleEncodeProcessor() = default;
  SettleEncodeProcessor(const SettleEncodeProcessor&) = delete;
  SettleEncodeProcessor& operator=(const SettleEncodeProcessor&) = delete;

  std::string EncodeRequest(const std::string& request) override;
  std::string DecodeReply(const std::string& reply) override;
};

// The settlement processor of the test environment: only the function
// identifier is rewritten.
class SettleTestProcessor : public SettleEncodeProcessor {
 public:
  std::string EncodeRequest(const std::string& request) override;
};

}  // namespace varno

#endif  // STANDARD_SOURCE_SETTLE_ENCODEPROCESSOR_H_
