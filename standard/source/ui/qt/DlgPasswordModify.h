#ifndef STANDARD_SOURCE_UI_QT_DLGPASSWORDMODIFY_H_
#define STANDARD_SOURCE_UI_QT_DLGPASSWORDMODIFY_H_

#include <QDialog>
#include <string>

#include "standard/source/ui/PasswordChangeDelegate.h"
#include "standard/source/ui/PasswordModifyForm.h"

class QLineEdit;

namespace varno {
namespace ui {

// The password-change dialog ("用户密码修改"): user name, old password and
// the new one twice. "确定" checks the fields and sends the change; it ends
// with OK only after a successful change. "取消" and the close box end it
// with cancel without sending. Lives on the stack of the call that shows it;
// user-interface thread only.
class DlgPasswordModify : public QDialog {
 public:
  using Delegate = ::varno::PasswordChangeDelegate;

  // `delegate` must outlive the dialog; `user` (UTF-8, may be empty) fills
  // the user-name field.
  DlgPasswordModify(Delegate* delegate, const std::string& user,
                    QWidget* parent = nullptr);
  ~DlgPasswordModify() override;
  DlgPasswordModify(const DlgPasswordModify&) = delete;
  DlgPasswordModify& operator=(const DlgPasswordModify&) = delete;

 private:
  void Confirm();

  PasswordModifyForm form_;
  QLineEdit* user_ = nullptr;
  QLineEdit* old_password_ = nullptr;
  QLineEdit* new_password_ = nullptr;
  QLineEdit* new_again_ = nullptr;
};

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_QT_DLGPASSWORDMODIFY_H_
