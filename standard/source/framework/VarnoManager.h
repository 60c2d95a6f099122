#ifndef STANDARD_SOURCE_FRAMEWORK_VARNOMANAGER_H_
#define STANDARD_SOURCE_FRAMEWORK_VARNOMANAGER_H_

#include <memory>
#include <string>

namespace comm {
namespace config {
class ManagerConfig;
}  // namespace config
}  // namespace comm

namespace varno {

class ServiceDocument;
class Servicer;
class VarnoAuthorizationInterface;

// Holds the login state of the library and carries the HIS's requests: code
// page conversion at the edges, validation, the on-demand login, the request
// check and the hand-over to the servicer or the settlement handler. Owned by
// the library's application object; lives from load to unload; caller's
// thread only, no locks.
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

  // `authorization` and `delegate` (both may be null) must outlive this
  // object. Without a delegate texts pass unconverted and certificates cannot
  // be decoded. The settings come from ManagerConfig::Instance().
  VarnoManager(VarnoAuthorizationInterface* authorization, Delegate* delegate);
  // The same with the settings of `config`, which must outlive this object.
  VarnoManager(VarnoAuthorizationInterface* authorization, Delegate* delegate,
               comm::config::ManagerConfig* config);
  ~VarnoManager();
  VarnoManager(const VarnoManager&) = delete;
  VarnoManager& operator=(const VarnoManager&) = delete;

  // The organisation and operator login of the export `authorization`; the
  // account and password are passed on unconverted. On failure sets `error`
  // only then.
  bool Authorize(const std::string& org, const std::string& password,
                 std::string* error);

  // One business request. On success `reply` is the service's reply,
  // whatever its flag; on failure `error` says why. A failure leaves the login
  // state as it was, except a failed on-demand login, which leaves nobody
  // logged in.
  bool HandleBusiness(const std::string& request, std::string* reply,
                      std::string* error);

  // Validates, logs in when needed, signs and checks a settlement request.
  // `settle_request` is its compact JSON text in the system code page, without
  // `bkeb20` and `bke728` and still carrying `usr` and `pwd`.
  bool PrepareSettle(const std::string& request, std::string* settle_request,
                     std::string* error);

  // The whole settlement call: PrepareSettle, then a settlement handler made
  // for this one call.
  bool HandleSettle(const std::string& request, std::string* reply,
                    std::string* error);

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

  // The authorization code of the operator; empty when nobody is logged in.
  const std::string& authCode() const { return authCode_; }
  void set_authCode(const std::string& code) { authCode_ = code; }
  const std::string& orgCode() const { return orgCode_; }
  void set_orgCode(const std::string& code) { orgCode_ = code; }
  bool ecRefused() const { return ecRefused_; }
  void set_ecRefused(bool refused) { ecRefused_ = refused; }
  const std::string& loginCardRule() const { return loginCardRule_; }
  void set_loginCardRule(const std::string& rule) { loginCardRule_ = rule; }

 private:
  // The opening of the HIS's requests: converts `request` to UTF-8, parses
  // and validates it, and makes sure an authorization object exists. On
  // failure sets `error` for the HIS.
  bool ReadHisRequest(const std::string& request, ServiceDocument* document,
                      std::string* error);
  // Loads the terminal identifier and logs in with the HIS's credentials as
  // given. On failure sets `error` for the HIS.
  bool LogIn(const std::string& usr, const std::string& pwd,
             std::string* error);
  // Converts a service text for the HIS; false with "bad conversion" in
  // `error` when the text is not UTF-8.
  bool FromService(const std::string& text, std::string* out,
                   std::string* error);
  std::string ToService(const std::string& text);
  // Sets `error` to the converted `local_error`, or to "bad conversion".
  void Fail(const std::string& local_error, std::string* error);

  std::string authCode_;
  std::string orgCode_;
  bool ecRefused_ = false;
  std::string loginCardRule_;
  comm::config::ManagerConfig* config_;  // not owned
  std::unique_ptr<Servicer> servicer_;
  VarnoAuthorizationInterface* authorization_;  // not owned
  Delegate* delegate_;                          // not owned, may be null
};

}  // namespace varno

#endif  // STANDARD_SOURCE_FRAMEWORK_VARNOMANAGER_H_
