#ifndef STANDARD_SOURCE_FRAMEWORK_VARNOMANAGER_H_
#define STANDARD_SOURCE_FRAMEWORK_VARNOMANAGER_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "standard/source/auth/LoginGate.h"

namespace comm {
namespace config {
class ManagerConfig;
}  // namespace config
}  // namespace comm

namespace varno {

class ServiceDocument;
class Servicer;
class SettleRecord;
class VarnoAuthorizationInterface;

// Holds the login state of the library and carries the HIS's requests: code
// page conversion at the edges, validation, the on-demand login, the request
// check and the hand-over to the servicer or the settlement handler. Owned by
// the library's application object; lives from load to unload. Any thread:
// requests of several threads run side by side; the login state is read and
// written under a brief lock of its own (its accessors hand out copies), and
// logins go one at a time through the login gate, which only threads that
// need a login ever wait for.
//
// Texts handed in by the exports are in the system code page, and so are the
// replies and error texts handed back, except where an operation says
// otherwise.
class VarnoManager {
 public:
  // Implemented by the authorization object.
  class Delegate {
   public:
    // The electronic-certificate step of a request. On failure returns false
    // and sets `error` (UTF-8).
    virtual bool DecodeCertificate(VarnoManager* manager,
                                   ServiceDocument* request,
                                   std::string* error) = 0;
    // System code page to UTF-8.
    virtual std::string ToServiceText(const std::string& text) = 0;
    // UTF-8 to the system code page; throws comm::ConversionError for a text
    // that is not UTF-8.
    virtual std::string FromServiceText(const std::string& text) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // `authorization` and `delegate` (both may be null) and `config`, the
  // library's settings, must outlive this object. Without a delegate texts
  // pass unconverted and certificates cannot be decoded.
  VarnoManager(VarnoAuthorizationInterface* authorization, Delegate* delegate,
               comm::config::ManagerConfig& config);
  ~VarnoManager();
  VarnoManager(const VarnoManager&) = delete;
  VarnoManager& operator=(const VarnoManager&) = delete;

  // The organisation and operator login of the export `authorization`; the
  // account and password are passed on unconverted. Waits for a login that
  // another thread runs, then logs in. On failure sets `error` only then.
  bool Authorize(const std::string& org, const std::string& password,
                 std::string* error);

  // Any other login the HIS asks for (the organisation login of the function
  // list, the operator logins by password): waits for a login that another
  // thread runs, then runs `login` as the only one. `error` is passed
  // through as the login writes it.
  bool RunLogin(LoginGate::Grant grant, const LoginGate::Login& login,
                std::string* error);

  // One business request. On success `reply` is the service's reply,
  // whatever its flag; on failure `error` says why. A failure leaves the login
  // state as it was, except a failed on-demand login, which leaves nobody
  // logged in. When nobody is logged in while another thread logs in, the
  // request waits for that login and goes out with its authorization code,
  // or fails with its text.
  bool HandleBusiness(const std::string& request, std::string* reply,
                      std::string* error);

  // Validates, logs in when needed, signs and checks a settlement request.
  // `settle_request` is its compact JSON text in the system code page, without
  // `bkeb20` and `bke728` and still carrying `usr` and `pwd`. `funid`, when
  // given, gets the request's function identifier once it is read.
  bool PrepareSettle(const std::string& request, std::string* settle_request,
                     std::string* error, std::string* funid = nullptr);

  // The whole settlement call: PrepareSettle, then a settlement handler made
  // for this one call, the journal's `record` told what happens.
  bool HandleSettle(const std::string& request, std::string* reply,
                    std::string* error, SettleRecord* record);

  // Decodes the electronic certificate of a request. The request is
  // converted and parsed but not validated; on success `result` is the
  // request with the certificate data applied, as compact JSON. Texts in and
  // out are in the system code page, like those of HandleBusiness.
  bool DecodeEc(const std::string& request, std::string* result,
                std::string* error);

  // The certificate step on a parsed request: refused with "Do not support
  // electronic decoder~!" when the organisation login refused certificates
  // or no delegate exists. `error` is UTF-8.
  bool DecodeRequestCertificate(ServiceDocument* document, std::string* error);

  Servicer* servicer() { return servicer_.get(); }
  comm::config::ManagerConfig* config() const { return config_; }

  // The login state, each read or written whole under the state lock.
  // The authorization code of the operator; empty when nobody is logged in.
  std::string authCode() const;
  void set_authCode(const std::string& code);
  std::string orgCode() const;
  void set_orgCode(const std::string& code);
  bool ecRefused() const;
  void set_ecRefused(bool refused);
  std::string loginCardRule() const;
  void set_loginCardRule(const std::string& rule);

  // The gate every login of the library goes through; for tests.
  LoginGate* login_gate() { return &loginGate_; }

 private:
  // The opening of the HIS's requests: converts `request` to UTF-8, parses
  // and validates it, and makes sure an authorization object exists. On
  // failure sets `error` for the HIS.
  bool ReadHisRequest(const std::string& request, ServiceDocument* document,
                      std::string* error);
  // Loads the terminal identifier and logs in with the HIS's credentials as
  // given. On failure sets `error` (UTF-8).
  bool LogIn(const std::string& usr, const std::string& pwd,
             std::string* error);
  // The login of a request when nobody is logged in: through the gate, so
  // that a login another thread runs serves this request too. On success
  // `auth_code` is the operator's code; on failure sets `error` for the HIS.
  bool LogInOnDemand(const std::string& usr, const std::string& pwd,
                     std::string* auth_code, std::string* error);
  // Converts a service text for the HIS; false with "bad conversion" in
  // `error` when the text is not UTF-8.
  bool FromService(const std::string& text, std::string* out,
                   std::string* error);
  std::string ToService(const std::string& text);
  // Sets `error` to the converted `local_error`, or to "bad conversion".
  void Fail(const std::string& local_error, std::string* error);

  // Held only to read or write the four members below, never across a
  // call out of this object.
  mutable std::mutex stateLock_;
  std::string authCode_;       // guarded by stateLock_
  std::string orgCode_;        // guarded by stateLock_
  bool ecRefused_ = false;     // guarded by stateLock_
  std::string loginCardRule_;  // guarded by stateLock_
  LoginGate loginGate_;
  comm::config::ManagerConfig* config_;  // not owned, never null
  std::unique_ptr<Servicer> servicer_;
  VarnoAuthorizationInterface* authorization_;  // not owned
  Delegate* delegate_;                          // not owned, may be null
};

}  // namespace varno

#endif  // STANDARD_SOURCE_FRAMEWORK_VARNOMANAGER_H_
