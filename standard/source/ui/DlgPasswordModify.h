#ifndef STANDARD_SOURCE_UI_DLGPASSWORDMODIFY_H_
#define STANDARD_SOURCE_UI_DLGPASSWORDMODIFY_H_

#include <string>

namespace varno {

// The password-change form ("用户密码修改"). The window itself lives in the UI
// module; this header holds what the core needs to drive it.
class DlgPasswordModify {
 public:
  // Sends a password change; implemented by the request interceptor.
  class Delegate {
   public:
    // Texts are UTF-8. On failure returns false and sets `error`.
    virtual bool ChangePassword(const std::string& user,
                                const std::string& old_password,
                                const std::string& new_password,
                                std::string* error) = 0;

   protected:
    virtual ~Delegate() = default;
  };
};

}  // namespace varno

#endif  // STANDARD_SOURCE_UI_DLGPASSWORDMODIFY_H_
