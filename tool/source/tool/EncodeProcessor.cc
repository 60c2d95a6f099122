#include "tool/source/tool/EncodeProcessor.h"

#include <json/json.h>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/json/json.h"
#include "common/protocol/identity_fields.h"

namespace varno {
namespace tool {

EncodeProcessor::EncodeProcessor(bool xml, const std::string& field_key)
    : xml_(xml), field_key_(field_key) {}

EncodeProcessor::~EncodeProcessor() = default;

std::string EncodeProcessor::EncodeRequest(const std::string& request) {
  Json::Value document;
  std::string text = request;
  if (comm::ParseJson(request, &document)) {
    comm::protocol::EncipherIdentityFields(
        &document, [this](const std::string& plain) {
          return comm::DesEncryptToBase64(plain, field_key_);
        });
    text = comm::WriteCompactJson(document);
  }
  // The envelope is declared GB2312 whatever the locale, so a UTF-8 locale's
  // bytes must be turned into GBK; on a GBK locale this changes nothing.
  if (xml_) return comm::Utf8ToGbk(comm::AnsiToUtf8(text));
  return comm::AnsiToUtf8(text);
}

std::string EncodeProcessor::DecodeReply(const std::string& reply) {
  if (xml_) return comm::Utf8ToAnsi(comm::GbkToUtf8(reply));
  return comm::Utf8ToAnsi(reply);
}

}  // namespace tool
}  // namespace varno
