#ifndef STANDARD_SOURCE_INTERCEPTOR_SERVICEINTERCEPTOR_H_
#define STANDARD_SOURCE_INTERCEPTOR_SERVICEINTERCEPTOR_H_

#include <string>

#include "standard/source/net/Servicer.h"
#include "standard/source/ui/PasswordChangeDelegate.h"

namespace varno {

// The servicer's delegate: shows the service's notices and bulletins through
// the dialog seam, asks for a demanded password change, decorates every
// business request before it goes out, and sends the password change of the
// password dialog through the servicer. Created and owned by the
// authorization object. Any thread: it keeps no state of its own, and holds
// no lock while a dialog is open (the settings lock only to store the
// bulletin's id). Texts are UTF-8.
class ServiceInterceptor : public Servicer::Delegate,
                           public PasswordChangeDelegate {
 public:
  // `servicer` (may be null) must outlive this object.
  explicit ServiceInterceptor(Servicer* servicer);
  ~ServiceInterceptor() override;
  ServiceInterceptor(const ServiceInterceptor&) = delete;
  ServiceInterceptor& operator=(const ServiceInterceptor&) = delete;

  // Servicer::Delegate:
  void ShowNotice(const std::string& text) override;
  // Shown once per new id: "不再提示" stores the id as the user value
  // `boardid`; "关闭" stores nothing.
  void ShowBulletin(const std::string& id, const std::string& text) override;
  // True when the operator completed the change. A dialog closed without a
  // change fails with a text that says so, one that could not be shown with
  // its reason.
  bool RequirePasswordChange(const std::string& user,
                             std::string* error) override;
  // Never fails and never writes `error`.
  bool BeforePost(Servicer* servicer, VarnoManager* manager,
                  ServiceDocument* document, std::string* error) override;

  // PasswordChangeDelegate:
  bool ChangePassword(const std::string& user, const std::string& old_password,
                      const std::string& new_password,
                      std::string* error) override;

 private:
  Servicer* servicer_;  // not owned
};

}  // namespace varno

#endif  // STANDARD_SOURCE_INTERCEPTOR_SERVICEINTERCEPTOR_H_
