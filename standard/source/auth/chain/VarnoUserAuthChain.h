#ifndef STANDARD_SOURCE_AUTH_CHAIN_VARNOUSERAUTHCHAIN_H_
#define STANDARD_SOURCE_AUTH_CHAIN_VARNOUSERAUTHCHAIN_H_

#include <memory>
#include <string>

#include "standard/source/auth/chain/ChainItem.h"
#include "standard/source/net/ServiceDocument.h"
#include "standard/source/ui/AuthDelegate.h"
#include "standard/source/ui/PasswordChangeDelegate.h"

namespace varno {

class AuthMode;
class Servicer;

// One step of the operator authentication that an auth mode asks for. The
// steps fill one operator login request together; the step that completes
// the login sends it. In all-required mode every step must succeed and the
// last one sends; otherwise the first step that succeeds sends and a step
// that does not succeed hands over to the next. Lives for one login; caller's
// thread only. Texts are UTF-8.
class VarnoUserAuthChainItem : public ChainItem {
 public:
  // `servicer` and `request` must outlive this object.
  VarnoUserAuthChainItem(bool all_required, Servicer* servicer,
                         ServiceDocument* request);
  ~VarnoUserAuthChainItem() override;

  // Runs this step and, as the mode says, the following ones. `auth_code`
  // receives the operator's authorization code when a login is sent. A step
  // the operator cancelled fails without an error text.
  virtual bool Run(std::string* auth_code, std::string* error) = 0;

  // Takes `next` as the following step.
  void set_next_step(std::unique_ptr<VarnoUserAuthChainItem> next);
  VarnoUserAuthChainItem* next_step() const { return nextStep_; }

 protected:
  // What a step does after its own part: the next step in all-required mode,
  // else the login request.
  bool Continue(std::string* auth_code, std::string* error);
  // Sets `kind` (128, 64, 32) in the login kinds `data.bka540`.
  void AddLoginKind(unsigned kind);

  bool all_required() const { return allRequired_; }
  Servicer* servicer() const { return servicer_; }
  ServiceDocument* request() const { return request_; }

 private:
  bool allRequired_;
  Servicer* servicer_;                          // not owned
  ServiceDocument* request_;                    // not owned; the builder's
  VarnoUserAuthChainItem* nextStep_ = nullptr;  // owned through ChainItem
};

// The password step: shows the login dialog, which reports back through the
// AuthDelegate, and offers the password change from there.
class VarnoUserAuthPwd : public VarnoUserAuthChainItem,
                         public AuthDelegate,
                         public PasswordChangeDelegate {
 public:
  VarnoUserAuthPwd(bool all_required, Servicer* servicer,
                   ServiceDocument* request);
  ~VarnoUserAuthPwd() override;

  bool Run(std::string* auth_code, std::string* error) override;

  // AuthDelegate:
  bool Face(const std::string& image, std::string* auth_code,
            std::string* error) override;
  bool Password(const std::string& user, const std::string& password,
                const std::string& extra, std::string* error) override;
  void ModifyPassword() override;

  // PasswordChangeDelegate:
  bool ChangePassword(const std::string& user, const std::string& current,
                      const std::string& replacement,
                      std::string* error) override;

 private:
  // Set when a face login inside the dialog already logged the operator in;
  // the dialog then ends with nothing left to send.
  bool faceLoggedIn_ = false;
  std::string faceAuthCode_;
};

// The insurance-card step: reads the card number and the reader's PSAM and
// device numbers into the login request.
class VarnoUserAuthReadCard : public VarnoUserAuthChainItem {
 public:
  VarnoUserAuthReadCard(bool all_required, Servicer* servicer,
                        ServiceDocument* request);
  ~VarnoUserAuthReadCard() override;

  bool Run(std::string* auth_code, std::string* error) override;

 private:
  bool ReadCard(std::string* error);
};

// Turns an auth mode into its chain: the password step when position 1 is
// set, then the card step when position 2 is set. Owns the login request the
// steps fill; it must outlive the chain. Lives for one login.
class VarnoUserAuthChainBuilder : public ChainBuilder {
 public:
  // Creates the login request with the terminal identifier. `mode` and
  // `servicer` must outlive this object.
  VarnoUserAuthChainBuilder(const AuthMode& mode, Servicer* servicer);
  ~VarnoUserAuthChainBuilder() override;

  // The password step, then the card step, as far as the mode asks for them;
  // every item is a VarnoUserAuthChainItem. Null when the mode asks for
  // neither password nor card.
  std::unique_ptr<ChainItem> Build() override;

  const ServiceDocument& request() const { return request_; }

 private:
  Servicer* servicer_;  // not owned
  ServiceDocument request_;
  const AuthMode& mode_;
};

}  // namespace varno

#endif  // STANDARD_SOURCE_AUTH_CHAIN_VARNOUSERAUTHCHAIN_H_
