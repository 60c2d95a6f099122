#include "standard/source/settle/EncodeProcessor.h"

#include <json/json.h>

#include <string>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/json/json.h"
#include "common/protocol/identity_fields.h"

namespace varno {
std::string RewriteTestFunid(const std::string& request) {
  Json::Value document;
  // The processors only see texts the library wrote itself; anything else is
  // left for the service to refuse.
  if (!comm::ParseJson(request, &document)) return request;
  RewriteTestFunid(&document);
  return comm::WriteCompactJson(document);
}

void RewriteTestFunid(Json::Value* request) {
  if (!request->isObject()) return;
  const Json::Value* funid = request->find("funid", "funid" + 5);
  if (funid == nullptr || !funid->isString()) return;
  std::string text = funid->asString();
  comm::ReplaceAll(text, "yb", "test");
  comm::ReplaceAll(text, "F", "T");
  if (text.find("public_type.") != std::string::npos) text += ".test";
  (*request)["funid"] = text;
}

EncodeProcessor::EncodeProcessor(bool xml, const std::string& field_key)
    : xml_(xml), fieldKey_(field_key) {}

EncodeProcessor::~EncodeProcessor() = default;

std::string EncodeProcessor::EncodeRequest(const std::string& request) {
  Json::Value document;
  if (!comm::ParseJson(request, &document)) return request;
  return EncodeDocument(&document);
}

std::string EncodeProcessor::EncodeDocument(Json::Value* request) {
  // The service deciphers identity fields as GBK, the code page of its XML
  // wire, whichever form the request travels in.
  comm::protocol::EncipherIdentityFields(
      request, [this](const std::string& plain) {
        return comm::EncryptField(comm::Utf8ToGbk(plain), fieldKey_);
      });
  std::string text = comm::WriteCompactJson(*request);
  // The envelope is declared GB2312, so its body has to be GBK bytes.
  if (xml_) return comm::Utf8ToGbk(text);
  return text;
}

std::string EncodeProcessor::DecodeReply(const std::string& reply) {
  // The XML reply still carries the envelope's GBK bytes.
  if (xml_) return comm::GbkToUtf8(reply);
  return reply;
}

TestEncodeProcessor::TestEncodeProcessor(bool xml, const std::string& field_key)
    : EncodeProcessor(xml, field_key) {}

std::string TestEncodeProcessor::EncodeDocument(Json::Value* request) {
  RewriteTestFunid(request);
  return EncodeProcessor::EncodeDocument(request);
}

std::string SettleEncodeProcessor::EncodeRequest(const std::string& request) {
  return request;
}

std::string SettleEncodeProcessor::DecodeReply(const std::string& reply) {
  return reply;
}

std::string SettleTestProcessor::EncodeRequest(const std::string& request) {
  return RewriteTestFunid(request);
}

}  // namespace varno
