#ifndef CERTIFICATE_SOURCE_MEDICALECDECODER_H_
#define CERTIFICATE_SOURCE_MEDICALECDECODER_H_

#include <json/json.h>

#include <cstddef>
#include <memory>
#include <string>

#include "common/http/HttpClientProxy.h"

namespace qem {

// Turns a certificate request into a result text. Every text is in the
// locale's character set.
class ECDecoder {
 public:
  virtual ~ECDecoder() = default;
  // 0 with `result` set, or -1 with `error` set (an empty `error` when the
  // operator cancelled the code dialog).
  virtual int Decode(const std::string& request, std::string* result,
                     std::string* error) = 0;
};

// The workstation's values that every decoding request carries.
struct TerminalValues {
  std::string term_id;
  std::string term_mac;
  std::string term_ip;
};

// Reads the terminal values on the first call and keeps them for the life of
// the process, a value that could not be read staying empty; never retried.
// Any thread: a call that comes while the first reads waits for its values.
const TerminalValues& GetTerminalValues();

// The certificate decoder of one exported call: asks the service through its
// own proxy (address given, JSON, the library's `timeout`) and opens the
// identity token of the reply. Created and destroyed by the export for one
// call, on that call's thread; may show the code dialog modally.
class MedicalECDecoder : public ECDecoder {
 public:
  // `timeout_seconds` and `max_reply_bytes` bound each exchange as the
  // library's settings say.
  MedicalECDecoder(const std::string& address, long timeout_seconds,
                   size_t max_reply_bytes);
  // For tests: a proxy of the caller's choosing.
  MedicalECDecoder(const std::string& address,
                   std::unique_ptr<comm::HttpClientProxy> proxy);
  ~MedicalECDecoder() override;
  MedicalECDecoder(const MedicalECDecoder&) = delete;
  MedicalECDecoder& operator=(const MedicalECDecoder&) = delete;

  // 0 with the service's reply, re-serialised and the identity opened into
  // its `data`, whatever the reply's flag; -1 with "机构ID[orgId]必须传!"
  // (before any dialog or traffic), with an empty error when the code dialog
  // was cancelled, with the dialog's text when it could not be shown, with
  // the proxy's error text when no reply came whole, or with "Reply is not
  // JSON (HTTP <status>)" when it is no JSON object.
  int Decode(const std::string& request, std::string* result,
             std::string* error) override;

  // Sends the access report; 0 when a reply came whole, else -1 with the
  // proxy's error text. The reply is not read.
  int ReportAccess(const std::string& aaz501, const std::string& aab301,
                   std::string* error);

  // The decoding request for `request` (a parsed object) and `idcode`, with
  // `terminal` as the workstation's values.
  static Json::Value BuildDecodeRequest(const Json::Value& request,
                                        const std::string& idcode,
                                        const TerminalValues& terminal);
  static Json::Value BuildAccessReport(const std::string& aaz501,
                                       const std::string& aab301);
  // The AES key text for `org_id`: the first 8 digits of its MD5.
  static std::string KeyText(const std::string& org_id);
  // The service's `reply` with the identity token opened under `key_text`
  // into `data` and `data.idcode` set to `idcode`, as compact text.
  static std::string OpenReply(const std::string& reply,
                               const std::string& key_text,
                               const std::string& idcode);

 private:
  const std::string address_;
  std::unique_ptr<comm::HttpClientProxy> proxy_;
};

}  // namespace qem

#endif  // CERTIFICATE_SOURCE_MEDICALECDECODER_H_
