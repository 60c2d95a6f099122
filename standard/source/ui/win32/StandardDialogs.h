#ifndef STANDARD_SOURCE_UI_WIN32_STANDARDDIALOGS_H_
#define STANDARD_SOURCE_UI_WIN32_STANDARDDIALOGS_H_

#include <string>

#include "standard/source/ui/BoardMessageForm.h"
#include "standard/source/ui/CardNoValidForm.h"
#include "standard/source/ui/PasswordChangeDelegate.h"
#include "standard/source/ui/PasswordModifyForm.h"
#include "standard/source/ui/win32/Win32Dialog.h"

namespace varno {
namespace ui {

// The Win32 views of the library's small dialogs, thin over their forms.
// Each lives on the stack of the call that shows it; the calling thread runs
// its modal loop. Texts are UTF-8.

// The card-number confirmation (dialog 1031, "请输入卡号进行校验:"): ends
// with IDOK once CardNoValidForm accepts the typed number; "取消" and the
// close box end it with IDCANCEL.
class CDlgCardNoValid : public Win32Dialog {
 public:
  explicit CDlgCardNoValid(const std::string& expected);

 private:
  bool OnInit() override;
  void OnOk() override;

  CardNoValidForm form_;
};

// The bulletin (dialog 1029, "信息公告"): the text read-only, "不再提示"
// (the default button) and "关闭".
class CDlgBoardMessage : public Win32Dialog {
 public:
  explicit CDlgBoardMessage(const std::string& text);

  // What the operator chose, once the dialog has ended.
  BulletinChoice choice() const { return BoardMessageForm::ChoiceFor(ending_); }

 private:
  bool OnInit() override;
  void OnOk() override;
  void OnCancel() override;
  void OnCloseBox() override;

  std::string text_;
  BoardMessageForm::Ending ending_ = BoardMessageForm::Ending::kCloseBox;
};

// The password change (dialog 1030, "用户密码修改"): ends with IDOK only after
// a successful change.
class DlgPasswordModify : public Win32Dialog {
 public:
  using Delegate = ::varno::PasswordChangeDelegate;

  // `delegate` must outlive the dialog; `user` (may be empty) fills the
  // user-name field.
  DlgPasswordModify(Delegate* delegate, const std::string& user);

 private:
  bool OnInit() override;
  void OnOk() override;

  PasswordModifyForm form_;
};

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_WIN32_STANDARDDIALOGS_H_
