#ifndef STANDARD_SOURCE_UI_NAMEPASSWORDFORM_H_
#define STANDARD_SOURCE_UI_NAMEPASSWORDFORM_H_

#include <string>

namespace varno {
namespace ui {

// The rules of the user-name-and-password panel of the login dialog: which
// keys it keeps for itself, when a new verify code comes, what a login needs
// and where the password change is offered. It keeps the values last read
// from the fields, which the panel puts back when a new code is shown. Owned
// by the panel; user-interface thread only. User name and password are UTF-8.
class NamePasswordForm {
 public:
  enum class Key { kEnter, kEscape, kOther };
  enum class Field { kUserName, kPassword, kVerifyCode, kOther };
  enum class KeyAction {
    kPass,     // the key goes on as usual
    kSwallow,  // the panel keeps it: nothing happens
    kLogin,    // as the "登录" button
  };

  // The first code comes this long after opening, a new one this long after
  // the last press of "刷新".
  static constexpr int kFirstCodeDelayMs = 500;
  static constexpr int kRefreshDelayMs = 1000;

  static constexpr char kFieldsRequired[] = "用户名和密码必须填写!";
  static constexpr char kWrongVerifyCode[] = "请输入正确验证码!";
  static constexpr char kModifyPasswordRegion[] = "3502";
  static constexpr char kModifyPasswordRefused[] = "修改密码当前仅厦门地区实现";

  // `ssc_city` is the setting as written.
  explicit NamePasswordForm(std::string ssc_city);

  // Escape never leaves the panel; Enter only logs in from the verify-code
  // field and does nothing elsewhere.
  static KeyAction OnKey(Key key, Field focus);

  // The timer made a new code; the panel shows it and refills the fields
  // with user(), password() and typed_code().
  void ShowCode(const std::u16string& code);
  const std::u16string& code() const { return code_; }

  // "登录" with what the fields hold: kept as the values last read, then
  // checked. False with `message` set when both are not filled (the verify
  // code is then not compared) or the verify code does not match.
  bool ReadForLogin(const std::string& user, const std::string& password,
                    const std::u16string& typed_code, std::string* message);

  // "修改密码" is offered only where `ssc_city` is exactly "3502"; elsewhere
  // false with `message` set.
  bool MayModifyPassword(std::string* message) const;

  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::u16string& typed_code() const { return typed_code_; }

 private:
  std::string ssc_city_;
  std::string user_;
  std::string password_;
  std::u16string typed_code_;
  std::u16string code_;
};

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_NAMEPASSWORDFORM_H_
