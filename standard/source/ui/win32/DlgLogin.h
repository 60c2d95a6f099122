#ifndef STANDARD_SOURCE_UI_WIN32_DLGLOGIN_H_
#define STANDARD_SOURCE_UI_WIN32_DLGLOGIN_H_

#include <string>

#include "standard/source/ui/AuthDelegate.h"
#include "standard/source/ui/Dialogs.h"
#include "standard/source/ui/LoginDialogForm.h"
#include "standard/source/ui/NamePasswordForm.h"
#include "standard/source/ui/win32/Win32Dialog.h"

namespace varno {
namespace ui {

// The login dialog ("授权码获取", or "获取授权(测试版)" in the test
// environment) with its user-name-and-password panel: user name, password,
// the verify code typed and the one to copy, "刷新", "登录" and "修改密码".
// The face panel is made with it, hidden: no control reaches it, so this view
// has no camera.
// Ends with IDOK once the delegate accepted a login, with IDCANCEL through
// the close box; Escape and Enter outside the verify-code field do nothing.
// Lives on the stack of the call that shows it; the calling thread runs its
// modal loop. Texts are UTF-8.
class CDlgLogin : public Win32Dialog {
 public:
  // `delegate` must outlive the dialog.
  CDlgLogin(const LoginOptions& options, AuthDelegate* delegate);
  ~CDlgLogin() override;

 private:
  bool OnInit() override;
  void OnOk() override;
  void OnCancel() override;
  void OnCloseBox() override;
  bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam,
                 INT_PTR* result) override;

  void ShowNewCode();
  void Login();
  void ModifyPassword();
  NamePasswordForm::Field FocusedField() const;

  LoginDialogForm form_;
  NamePasswordForm panel_;
  AuthDelegate* delegate_;  // not owned
  HBRUSH background_ = nullptr;
  HFONT code_font_ = nullptr;
  HWND face_panel_ = nullptr;  // a child of the dialog, which destroys it
};

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_WIN32_DLGLOGIN_H_
