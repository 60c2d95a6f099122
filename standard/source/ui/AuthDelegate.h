#ifndef STANDARD_SOURCE_UI_AUTHDELEGATE_H_
#define STANDARD_SOURCE_UI_AUTHDELEGATE_H_

#include <string>

namespace varno {

// Through this the login dialog ("授权码获取") reports what the operator did;
// implemented by the password step of the operator authentication. Texts are
// UTF-8. The dialog ends with OK after a call that completed a step: a true
// `Password`, or a true `Face` that brought an authorization code.
class AuthDelegate {
 public:
  // A face picture was captured; `image` is its text form. True with a
  // non-empty `auth_code` when a login was completed; true with an empty one
  // when the picture was only taken into the login request.
  virtual bool Face(const std::string& image, std::string* auth_code,
                    std::string* error) = 0;
  // The operator entered a user name and password (the dialog has checked
  // that both are filled and the verify code matched). `extra` is unused.
  virtual bool Password(const std::string& user, const std::string& password,
                        const std::string& extra, std::string* error) = 0;
  // The operator asked to change the password.
  virtual void ModifyPassword() = 0;

 protected:
  virtual ~AuthDelegate() = default;
};

}  // namespace varno

#endif  // STANDARD_SOURCE_UI_AUTHDELEGATE_H_
