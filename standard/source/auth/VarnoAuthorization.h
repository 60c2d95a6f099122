#ifndef STANDARD_SOURCE_AUTH_VARNOAUTHORIZATION_H_
#define STANDARD_SOURCE_AUTH_VARNOAUTHORIZATION_H_

#include <json/json.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "standard/source/auth/VarnoAuthorizationInterface.h"
#include "standard/source/framework/VarnoManager.h"
#include "standard/source/util/CardNoValider.h"
#include "standard/source/util/CertificateBridge.h"

namespace varno {

class ServiceInterceptor;
class Servicer;

// Runs the organisation and operator login, keeps the function list that the
// organisation may call, checks every request against it and hosts the
// identity-proof steps a request may need. Created once by the application
// object before the manager and destroyed after the manager's last use; owns
// the request interceptor. Any thread: the logins are run one at a time by
// the manager's login gate; the function list and the certificate cache are
// held under brief locks of their own, never across the service, the
// certificate library or a dialog. Texts inside are UTF-8 except where an
// operation says otherwise.
class VarnoAuthorization : public VarnoAuthorizationInterface,
                           public VarnoManager::Delegate,
                           public VarnoUtil::CardNoValider {
 public:
  VarnoAuthorization();
  ~VarnoAuthorization() override;
  VarnoAuthorization(const VarnoAuthorization&) = delete;
  VarnoAuthorization& operator=(const VarnoAuthorization&) = delete;

  // A copy of the process-wide function list: identifiers in ascending byte
  // order, empty until the first organisation login, replaced whole by every
  // successful one.
  static std::set<std::string> FunctionList();
  // Whether the list holds `funid`, without copying it.
  static bool IsListedFunction(const std::string& funid);
  static void SetFunctionListForTesting(std::set<std::string> list);

  // True when the installed library `installed` is older than the service's
  // `service` version, or when `installed` cannot be read at all; an
  // unreadable service version never makes it out of date.
  static bool IsVersionExpired(const std::string& installed,
                               const std::string& service);
  // "v" then exactly three "."-separated pieces (empty pieces are dropped),
  // each read as its leading decimal digits; a negative piece is unreadable.
  // v1.2.3 reads as 1002003.
  static bool ReadVersion(const std::string& text, long long* number);

  // Remembers `servicer` (must outlive this object or the next call), and
  // replaces the request interceptor by a new one installed as its delegate.
  void AttachServicer(Servicer* servicer);
  // `manager` must outlive its use by this object.
  void set_manager(VarnoManager* manager) { manager_ = manager; }
  Servicer* servicer() const { return servicer_; }
  ServiceInterceptor* interceptor() const { return interceptor_.get(); }

  // The organisation login and the version check; on success replaces the
  // function list and hands back the auth mode. A failure leaves the list as
  // it was.
  bool LoginOrg(const std::string& account, const std::string& password,
                std::string* auth_mode, std::string* error);
  // LoginOrg, then the password login of `user` whatever the auth mode.
  bool LoginOrgAndUser(const std::string& account, const std::string& password,
                       const std::string& user,
                       const std::string& user_password, std::string* error);

  // VarnoAuthorizationInterface:
  bool Login(const std::string& account, const std::string& password,
             std::string* error) override;
  bool CheckRequest(ServiceDocument* request, std::string* error) override;
  bool ClearCertificateCache() override;

  // VarnoManager::Delegate:
  bool DecodeCertificate(VarnoManager* manager, ServiceDocument* request,
                         std::string* error) override;
  std::string ToServiceText(const std::string& text) override;
  // Throws comm::ConversionError ("bad conversion") for a text that is not
  // UTF-8; the manager turns it into a failed call.
  std::string FromServiceText(const std::string& text) override;

  // VarnoUtil::CardNoValider:
  bool Confirm(const std::string& card_no, std::string* error) override;

  std::string org_code() const;
  double certificate_time() const;

 private:
  // The interactive operator authentication for a valid auth mode other than
  // "A00000000".
  bool RunUserAuthentication(const std::string& auth_mode, std::string* error);
  // Reads the insured person's card and compares it with the request.
  bool CheckInsuranceCard(ServiceDocument* request, std::string* error);
  // Turns the request's electronic certificate into the person's identity.
  bool RunCertificateStep(const std::string& org_code,
                          const comm::config::ManagerConfig& config,
                          ServiceDocument* request, std::string* error);

  Servicer* servicer_ = nullptr;     // not owned
  VarnoManager* manager_ = nullptr;  // not owned
  std::unique_ptr<ServiceInterceptor> interceptor_;
  // The organisation code the last certificate step was made for.
  mutable std::mutex orgCodeLock_;
  std::string orgCode_;  // guarded by orgCodeLock_
  // The last certificate answer; locks itself.
  VarnoUtil::CertificateCache certificateCache_;
};

}  // namespace varno

#endif  // STANDARD_SOURCE_AUTH_VARNOAUTHORIZATION_H_
