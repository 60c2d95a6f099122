#ifndef STANDARD_SOURCE_UI_PASSWORDCHANGEDELEGATE_H_
#define STANDARD_SOURCE_UI_PASSWORDCHANGEDELEGATE_H_

#include <string>

namespace varno {

// Sends the password change of the dialog "用户密码修改"; implemented by the
// request interceptor.
class PasswordChangeDelegate {
 public:
  // Texts are UTF-8. On failure returns false and sets `error`.
  virtual bool ChangePassword(const std::string& user,
                              const std::string& old_password,
                              const std::string& new_password,
                              std::string* error) = 0;

 protected:
  virtual ~PasswordChangeDelegate() = default;
};

}  // namespace varno

#endif  // STANDARD_SOURCE_UI_PASSWORDCHANGEDELEGATE_H_
