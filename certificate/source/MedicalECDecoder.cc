/*
 * Decodes a certificate request through the service: Decode requires data.orgId, takes idcode from
 * the request or the code dialog, posts BuildDecodeRequest's object with the process-wide terminal
 * values, and passes a JSON-object reply to OpenReply, which deciphers data.identity_token under
 * KeyText's key and merges the identity into data. ReportAccess posts BuildAccessReport's object
 * and checks only the transport.
 */
#include "certificate/source/MedicalECDecoder.h"

#include <memory>
#include <string>
#include <utility>

#include "certificate/source/EcMessage.h"
#include "certificate/source/EcProcessor.h"
#include "certificate/source/ui/Dialogs.h"
#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/fingerprint/fingerprint.h"
#include "common/json/json.h"
#include "common/logging/call_line.h"

namespace qem {
namespace {

constexpr char kDecodeFunid[] = "N03.00.01.12";
constexpr char kAccessFunid[] = "N19.11.23.01";
constexpr char kAccessInnerFunid[] = "F04.10.01.01";
// UTF-8 here; handed out in the locale's character set.
constexpr char kNoOrgId[] = "机构ID[orgId]必须传!";
// KeyText keeps this many leading characters of the MD5 hex text.
constexpr size_t kKeyTextLength = 8;
constexpr char kNotJson[] = "Reply is not JSON";

TerminalValues ReadTerminalValues() {
  TerminalValues values;
  std::string ignored;
  // A reader that fails leaves its value empty; the request goes out all the
  // same and nothing is shown to the operator.
  if (!comm::MakeTerminalId(&values.term_id, &ignored)) values.term_id.clear();
  // Its result is not checked; whatever it leaves in the values is sent.
  comm::GetMacAndIp(&values.term_mac, &values.term_ip, &ignored);
  return values;
}

// The certificate service speaks JSON only.
comm::HttpClientProxy::Options Bounded(const std::string& address,
                                       long timeout_seconds,
                                       size_t max_reply_bytes) {
  comm::HttpClientProxy::Options options(address, false, timeout_seconds);
  options.max_reply_bytes = max_reply_bytes;
  return options;
}

}  // namespace

const TerminalValues& GetTerminalValues() {
  // Allocated once and never freed, so the reference stays valid even during process teardown.
  static const TerminalValues* values =
      new TerminalValues(ReadTerminalValues());
  return *values;
}

// The proxy gets an EcProcessor, so request and reply are converted at the wire.
MedicalECDecoder::MedicalECDecoder(const std::string& address,
                                   long timeout_seconds, size_t max_reply_bytes)
    : MedicalECDecoder(address,
                       std::make_unique<comm::HttpClientProxy>(
                           Bounded(address, timeout_seconds, max_reply_bytes),
                           std::make_unique<EcProcessor>())) {}

MedicalECDecoder::MedicalECDecoder(const std::string& address,
                                   std::unique_ptr<comm::HttpClientProxy> proxy)
    : address_(address), proxy_(std::move(proxy)) {}

MedicalECDecoder::~MedicalECDecoder() = default;

int MedicalECDecoder::Decode(const std::string& request, std::string* result,
                             std::string* error) {
  Json::Value document;
  // The parse result is not checked; only the kind of the resulting value decides below.
  comm::ParseJson(request, &document);
  // Only an object can carry data.orgId; anything else is refused like a
  // request without it.
  if (!document.isObject()) document = Json::Value();
  // On the null document this adds data as null, so the orgId text is empty and the request is
  // refused.
  const std::string org_id = message::GetDataText(&document, "orgId");
  if (org_id.empty()) {
    *error = comm::Utf8ToAnsi(kNoOrgId);
    return -1;
  }
  // idcode is read from the top level, not from data, and get adds nothing.
  std::string idcode = comm::JsonText(document.get("idcode", Json::Value()));
  if (idcode.empty()) {
    ui::QrCodeChoice choice = ui::QrCodeChoice::kCancelled;
    std::string code;
    std::string dialog_error;
    // False means the dialog could not be shown, as distinct from being cancelled.
    if (!ui::GetDialogs()->GetQrCode(&choice, &code, &dialog_error)) {
      *error = comm::Utf8ToAnsi(dialog_error);
      return -1;
    }
    if (choice != ui::QrCodeChoice::kConfirmed || code.empty()) {
      // An empty error tells the caller the operator cancelled rather than failed.
      error->clear();
      return -1;
    }
    // The dialog speaks UTF-8; the request is locale text. Characters the
    // locale lacks become "?", as the dialog's own conversion would do.
    idcode = comm::Utf8ToAnsi(code);
    document["idcode"] = idcode;
  }
  const Json::Value outgoing =
      BuildDecodeRequest(document, idcode, GetTerminalValues());
  std::string transport_error;
  comm::PostInfo info;
  comm::NoteCallFunction(kDecodeFunid);
  const std::string reply =
      proxy_->Post(comm::WriteCompactJson(outgoing), &transport_error, &info);
  // The proxy's texts are UTF-8, a reply's first bytes among them.
  if (!transport_error.empty()) {
    *error = comm::Utf8ToAnsi(transport_error);
    return -1;
  }
  Json::Value parsed;
  // Only the reply's kind is checked here; its flag is not, so a failure reply still yields 0.
  if (!comm::ParseJson(reply, &parsed) || !parsed.isObject()) {
    *error = comm::Utf8ToAnsi(
        info.UnreadableReply(kNotJson, comm::AnsiToUtf8(reply)));
    return -1;
  }
  *result = OpenReply(reply, KeyText(org_id), idcode);
  return 0;
}

int MedicalECDecoder::ReportAccess(const std::string& aaz501,
                                   const std::string& aab301,
                                   std::string* error) {
  std::string transport_error;
  comm::NoteCallFunction(kAccessFunid);
  const std::string reply =
      proxy_->Post(comm::WriteCompactJson(BuildAccessReport(aaz501, aab301)),
                   &transport_error);
  // The reply body is never parsed; any reply that came whole is a success.
  if (!transport_error.empty()) {
    *error = comm::Utf8ToAnsi(transport_error);
    return -1;
  }
  return 0;
}

Json::Value MedicalECDecoder::BuildDecodeRequest(
    const Json::Value& request, const std::string& idcode,
    const TerminalValues& terminal) {
  Json::Value outgoing(Json::objectValue);
  outgoing["funid"] = kDecodeFunid;
  Json::Value& data = outgoing["data"];
  Json::Value& term_info = data["term_info"];
  term_info["termId"] = terminal.term_id;
  term_info["termIp"] = terminal.term_ip;
  term_info["termMac"] = terminal.term_mac;
  data["idcode"] = idcode;
  if (request.isObject() && request["data"].isObject()) {
    const Json::Value& given = request["data"];
    for (const std::string& name : given.getMemberNames()) {
      // Every other caller member goes into term_info as text, over any terminal value of the same
      // name; e.g. data {"orgId":"A1","idcode":"x"} adds term_info.orgId "A1", and data.idcode
      // keeps the argument.
      if (name == "idcode") continue;
      term_info[name] = comm::JsonText(given[name]);
    }
  }
  return outgoing;
}

Json::Value MedicalECDecoder::BuildAccessReport(const std::string& aaz501,
                                                const std::string& aab301) {
  Json::Value report(Json::objectValue);
  report["funid"] = kAccessFunid;
  report["data"]["aaz501"] = aaz501;
  report["data"]["aab301"] = aab301;
  report["data"]["funid"] = kAccessInnerFunid;
  return report;
}

std::string MedicalECDecoder::KeyText(const std::string& org_id) {
  return comm::Md5Hex(org_id).substr(0, kKeyTextLength);
}

std::string MedicalECDecoder::OpenReply(const std::string& reply,
                                        const std::string& key_text,
                                        const std::string& idcode) {
  Json::Value value;
  // Decode has already checked that the reply parses to an object.
  comm::ParseJson(reply, &value);
  // A reply that is JSON but no object is handed back like one that did not
  // parse: the creating member access would throw on it.
  if (!value.isObject()) value = Json::Value();
  // A reply that is not a success is only re-serialised.
  if (message::IsSuccess(&value)) {
    const std::string token = message::GetDataText(&value, "identity_token");
    if (!token.empty()) {
      Json::Value identity;
      try {
        // The token is deciphered, then turned from UTF-8 into locale text; only the conversion
        // error is caught here.
        const std::string plain =
            comm::Utf8ToAnsi(comm::AesDecryptFromBase64(token, key_text));
        comm::ParseJson(plain, &identity);
      } catch (const comm::ConversionError&) {
        // A token that does not decipher to UTF-8 carries no identity.
        identity = Json::Value();
      }
      Json::Value& data = value["data"];
      // Identity members overwrite data members of the same name, each as text.
      if (identity.isObject() && data.isObject()) {
        for (const std::string& name : identity.getMemberNames()) {
          data[name] = comm::JsonText(identity[name]);
        }
      }
      // Set after the merge, so the request's idcode wins over any idcode in the identity.
      if (data.isObject()) data["idcode"] = idcode;
    }
  }
  return comm::WriteCompactJson(value);
}

}  // namespace qem
