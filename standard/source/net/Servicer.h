#ifndef STANDARD_SOURCE_NET_SERVICER_H_
#define STANDARD_SOURCE_NET_SERVICER_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace comm {
class HttpClientProxy;
namespace config {
class ManagerConfig;
}  // namespace config
}  // namespace comm

namespace varno {

class ServiceDocument;
class VarnoManager;

// Speaks to the central service for the library's own purposes: the
// organisation login, the operator logins, the card-number query, the
// password change, and the carrying of a HIS business request. Owned by
// `VarnoManager`; lives from library load to unload. Any thread: every
// exchange posts through a transfer of its own, so the requests of several
// threads go out side by side; the logins are kept one at a time by the
// manager's login gate, not here. The delegate is set before the first
// request and not changed while requests run. Every text inside is UTF-8.
class Servicer {
 public:
  // Served by the request interceptor: dialogs, the card reader and the
  // organisation's identity rules, which the servicer knows nothing of.
  class Delegate {
   public:
    // `text` may be empty; then nothing is shown.
    virtual void ShowNotice(const std::string& text) = 0;
    virtual void ShowBulletin(const std::string& id,
                              const std::string& text) = 0;
    // True when the operator changed the password as the service demanded.
    virtual bool RequirePasswordChange(const std::string& user,
                                       std::string* error) = 0;
    // Decorates a business request just before it is posted.
    virtual bool BeforePost(Servicer* servicer, VarnoManager* manager,
                            ServiceDocument* document, std::string* error) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // `manager` and `config` must outlive this object; `config` is the
  // library's settings, which the bulletin choice is saved to.
  Servicer(VarnoManager* manager, comm::config::ManagerConfig& config);
  ~Servicer();
  Servicer(const Servicer&) = delete;
  Servicer& operator=(const Servicer&) = delete;

  // `delegate` (may be null) must outlive its installation.
  void set_delegate(Delegate* delegate) { delegate_ = delegate; }
  Delegate* delegate() const { return delegate_; }
  VarnoManager* manager() const { return manager_; }
  comm::config::ManagerConfig* config() const { return config_; }
  // The hot-collection setting, read once at construction.
  const std::string& hot_collection() const { return hotCollection_; }

  // Hot collection: when it is on, reads the card reader's device number and
  // PSAM number afresh through the card-reader bridge (the alternative reader
  // yields both, the standard reader only the PSAM number and an empty device
  // number) into `bkeb18` and `baz553` of the request's data. A reader that
  // fails is logged and the request goes on without them.
  void CollectDeviceAndPsam(ServiceDocument* request) const;

  // The organisation login. On success fills the outs and sets the manager's
  // `orgCode` and `ecRefused`, and shows the reply's notice. On failure
  // writes only `error`.
  bool GainOrgInfo(const std::string& account, const std::string& password,
                   std::string* auth_mode, std::string* bka553,
                   std::string* version, std::vector<std::string>* funids,
                   std::map<std::string, std::string>* fun_info,
                   std::string* error);

  bool LoginWithKind(const std::string& user, const std::string& password,
                     const std::string& terminal_id,
                     const std::string& face_data, const std::string& kind,
                     std::string* auth_code, std::string* error);
  // Login kind "10000000".
  bool LoginByPassword(const std::string& user, const std::string& password,
                       std::string* auth_code, std::string* error);
  // Login kind "00100000", no user or password.
  bool LoginByFace(const std::string& face_data, std::string* auth_code,
                   std::string* error);
  // Posts a filled operator login request. Success is the reply's
  // `data.bkec07` being "1"; then the manager's `authCode` and
  // `loginCardRule` are set, the bulletin is shown and a demanded password
  // change is asked for (with the user name in UTF-8), whose refusal clears
  // `authCode` and fails. `error` is always written (empty after a completed
  // transfer).
  bool SubmitLogin(ServiceDocument* request, std::string* auth_code,
                   std::string* error);

  bool IsCardNoExist(const std::string& card_no, bool* exists,
                     std::string* error);
  // The password change "F12.02.01.01". The texts come from the dialogs in
  // UTF-8 and are sent in the workstation's code page, like the login's.
  bool ModifyPwd(const std::string& user, const std::string& old_password,
                 const std::string& new_password, std::string* error);
  // Posts a business request, written once from `document`, whose sensitive
  // members are enciphered in place on the way. Any reply the proxy delivers
  // is a success, whatever its flag or HTTP status; otherwise fails with the
  // proxy's text.
  bool PostBusiness(ServiceDocument* document, std::string* reply,
                    std::string* error);

  // The operator login request built step by step: NewLoginRequest replaces
  // `request` with a fresh one, each setter writes one member of `data`.
  void NewLoginRequest(const std::string& terminal_id,
                       ServiceDocument* request) const;
  void SetLoginKind(ServiceDocument* request, const std::string& kind) const;
  // Enciphered with the field key.
  void SetUser(ServiceDocument* request, const std::string& user) const;
  // Stored as its MD5 digest.
  void SetPassword(ServiceDocument* request, const std::string& password) const;
  void SetOrgCode(ServiceDocument* request, const std::string& org_code) const;
  void SetFaceData(ServiceDocument* request, const std::string& face) const;
  void SetCardNo(ServiceDocument* request, const std::string& card_no) const;
  void SetPsamId(ServiceDocument* request, const std::string& psam_id) const;
  void SetDeviceId(ServiceDocument* request,
                   const std::string& device_id) const;
  // The deciphered user name of a login request.
  std::string GetUser(const ServiceDocument& request) const;

 private:
  // Posts the compact text of `request` and parses the reply into `reply`.
  // A failed post leaves `reply` unparsed with the proxy's text in
  // `transport_error`; a reply that is not a JSON object leaves it unparsed
  // with "Reply is not JSON (HTTP <status>)".
  void Exchange(const ServiceDocument& request, ServiceDocument* reply,
                std::string* transport_error);

  VarnoManager* manager_;                // not owned
  comm::config::ManagerConfig* config_;  // not owned, never null
  std::string fieldKey_;
  std::unique_ptr<comm::HttpClientProxy> proxy_;
  std::string hotCollection_;
  Delegate* delegate_ = nullptr;  // not owned
};

}  // namespace varno

#endif  // STANDARD_SOURCE_NET_SERVICER_H_
