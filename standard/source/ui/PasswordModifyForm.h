#ifndef STANDARD_SOURCE_UI_PASSWORDMODIFYFORM_H_
#define STANDARD_SOURCE_UI_PASSWORDMODIFYFORM_H_

#include <string>

#include "standard/source/ui/PasswordChangeDelegate.h"

namespace varno {
namespace ui {

// The rules of the password-change dialog ("用户密码修改"): the checks of
// the typed fields in their order, the sending through the delegate and the
// message that follows. It keeps what was typed, so a failed change leaves
// the fields as they were. Owned by the dialog; user-interface thread only.
// Texts are UTF-8.
class PasswordModifyForm {
 public:
  static constexpr char kMismatch[] =
      "输入的新密码和确认的新密码不一致，请核对!";
  static constexpr char kEmptyNew[] = "输入的新密码不能为空，请核对!";
  static constexpr char kEmptyUser[] = "输入的用户名不能为空，请核对!";
  static constexpr char kChanged[] = "恭喜，密码修改成功!";

  struct Fields {
    std::string user;
    std::string old_password;
    std::string new_password;
    std::string new_again;
  };

  enum class Result {
    kStay,     // show the message; the dialog stays open
    kChanged,  // show the message, then end the dialog with OK
  };

  // `user` fills the user-name field (may be empty). `delegate` sends the
  // change and must outlive the form.
  PasswordModifyForm(std::string user, PasswordChangeDelegate* delegate);

  // "确定" with `typed`: checked in order (the two new passwords equal, the
  // new one filled, the user name filled; the old password may be empty),
  // then sent. `message` is always set.
  Result Submit(const Fields& typed, std::string* message);

  const Fields& fields() const { return fields_; }

 private:
  Fields fields_;
  PasswordChangeDelegate* delegate_;  // not owned
};

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_PASSWORDMODIFYFORM_H_
