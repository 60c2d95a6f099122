#ifndef TOOL_SOURCE_UI_LOGINFORM_H_
#define TOOL_SOURCE_UI_LOGINFORM_H_

#include <string>

namespace varno {
namespace tool {

// The rules of the tool's login dialog without its widgets: which entries are
// required, the verify-code check, when the request goes out and what the
// operator is told. Owned by CDlgLogin; user-interface thread only.
class LoginForm {
 public:
  // Sends the login for the form.
  class Delegate {
   public:
    // True when the service accepted the operator; otherwise `error` holds
    // the text to show.
    virtual bool SignIn(const std::u16string& user,
                        const std::u16string& password,
                        std::u16string* error) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // The first code appears this long after the dialog opens, a new one this
  // long after "刷新".
  static constexpr int kFirstCodeDelayMs = 1500;
  static constexpr int kRefreshDelayMs = 1000;

  static const char16_t kMissingEntries[];  // "用户名和密码必须填写!"
  static const char16_t kWrongCode[];       // "请输入正确验证码!"

  // `delegate` must outlive this object.
  explicit LoginForm(Delegate* delegate);
  LoginForm(const LoginForm&) = delete;
  LoginForm& operator=(const LoginForm&) = delete;

  // One press of "登录" with the entries as typed (not trimmed) and the code
  // on show (empty before the first one). True when the operator is logged
  // in and the dialog may close with OK; otherwise `message` is the text for
  // a message box and the dialog stays. Nothing is sent unless the entries
  // pass; a failed login keeps the code.
  bool Submit(const std::u16string& user, const std::u16string& password,
              const std::u16string& typed_code,
              const std::u16string& current_code, std::u16string* message);

 private:
  Delegate* delegate_;
};

}  // namespace tool
}  // namespace varno

#endif  // TOOL_SOURCE_UI_LOGINFORM_H_
