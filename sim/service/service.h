#ifndef SIM_SERVICE_SERVICE_H_
#define SIM_SERVICE_SERVICE_H_

#include <json/json.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace sim {

// What the service answers to one request.
struct Answer {
  enum class Kind {
    kReply,  // `reply` in the request's own form
    kRaw,    // `raw` bytes exactly, whatever the form
    kFault,  // a SOAP fault with `fault` (a flag "0" reply in JSON)
  };
  Kind kind = Kind::kReply;
  Json::Value reply;
  std::string raw;
  std::string fault;
  int status = 200;
  // Sent as a Set-Cookie header when not empty, so tests can see a client
  // carry the cookie on its next request.
  std::string set_cookie;
  // Plain texts of the enciphered members the request carried (usr, the
  // sensitive fields, the settlement signature), for the journal.
  Json::Value deciphered{Json::objectValue};
};

// The central service as the scenario describes it: organisations, users,
// cards, certificates, review states and canned replies, plus what changes
// while it runs (authorization codes issued, passwords changed, terminals
// declared). Owned by the server; called from any of its worker threads, so
// every public operation takes the one lock.
class CentralService {
 public:
  CentralService();
  CentralService(const CentralService&) = delete;
  CentralService& operator=(const CentralService&) = delete;

  // Replaces the scenario (checked by ParseScenario) and forgets the
  // run-time state.
  void LoadScenario(const Json::Value& scenario);
  // The field key (default "qmzrtkwp"); the scenario's `field_key` wins.
  void SetFieldKey(const std::string& key);
  // Echo the enciphered identity fields of a business request deciphered
  // (default: as received); the scenario's `plain_fields` wins.
  void SetPlainFields(bool plain);
  // Canned answers by function identifier, merged into those of the scenario
  // (`replies` of the scenario file; see the README for their forms).
  void SetCanned(const Json::Value& replies);
  void ClearCanned();

  // Answers one parsed request (UTF-8 JSON object). `settlement` tells the
  // settlement address from the business one.
  Answer Handle(const Json::Value& request, bool settlement);

 private:
  Answer HandleLocked(const std::string& function, const Json::Value& request,
                      bool settlement);
  Answer OrgLogin(const Json::Value& request);
  Answer OperatorLogin(const Json::Value& request);
  Answer CardQuery(const Json::Value& request);
  Answer ChangePassword(const Json::Value& request);
  Answer DecodeCertificate(const Json::Value& request);
  Answer ReportAccess(const Json::Value& request);
  Answer ToolLogin(const Json::Value& request);
  Answer ReviewStatus(const Json::Value& request);
  Answer Declare(const Json::Value& request);
  Answer Business(const Json::Value& request, bool settlement);

  // With `check_authcode`, refuse unless the request's bkeb20 was issued by
  // an operator login; `answer` keeps what was deciphered so far.
  bool AuthCodeRefused(const Json::Value& request, Answer* answer);
  // The same for a settlement, whose code travels inside its signature:
  // `answer->deciphered["acsign"]` must be "<terminal id>#<issued code>".
  bool SettlementSignRefused(Answer* answer);
  void RefuseKeepingDeciphered(const std::string& cause, Answer* answer);
  std::string Decipher(const Json::Value& value, const char* name,
                       Answer* answer);
  const Json::Value* FindOrg(const std::string& account) const;
  const Json::Value* FindUser(const std::string& account) const;
  bool PasswordMatches(const std::string& kind, const std::string& account,
                       const Json::Value& entry, const std::string& md5) const;
  const Json::Value* ToolUser(const Json::Value& request, Answer* answer);
  std::string FieldKey() const;
  bool PlainFields() const;

  std::mutex mutex_;
  Json::Value scenario_{Json::objectValue};
  Json::Value canned_{Json::objectValue};
  std::string field_key_;
  bool plain_fields_ = false;
  // account -> MD5 of the password set by a password change.
  std::map<std::string, std::string> changed_passwords_;
  std::set<std::string> changed_users_;
  std::map<std::string, std::string> auth_codes_;  // code -> user account
  std::set<std::string> declared_;                  // computer names
  unsigned long next_code_ = 1;
  unsigned long next_registration_ = 1;
};

// The function identifier that the test environment's rewrite came from:
// ".test" dropped after "public_type.", "test" back to "yb", "T" back to "F".
std::string UndoTestRewrite(const std::string& funid);

}  // namespace sim

#endif  // SIM_SERVICE_SERVICE_H_
