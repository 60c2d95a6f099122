#ifndef TOOL_SOURCE_UI_QT_DLGLOGIN_H_
#define TOOL_SOURCE_UI_QT_DLGLOGIN_H_

#include <QDialog>
#include <memory>
#include <string>

#include "common/verifycode/VerifyCodeGenerator.h"
#include "tool/source/ui/LoginForm.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTimer;

namespace varno {
namespace tool {

class Reviewer;

// The tool's login window: user name, password and the verify code shown as
// a picture. Closes with Accepted only after the service accepted the
// operator; the owner then reads reviewer(), which carries the operator for
// the rest of the run. Owned by the start-up for the whole run (it owns the
// Reviewer); user-interface thread only.
class CDlgLogin : public QDialog, private LoginForm::Delegate {
 public:
  explicit CDlgLogin(std::unique_ptr<Reviewer> reviewer,
                     QWidget* parent = nullptr);
  ~CDlgLogin() override;
  CDlgLogin(const CDlgLogin&) = delete;
  CDlgLogin& operator=(const CDlgLogin&) = delete;

  Reviewer* reviewer() const { return reviewer_.get(); }

 protected:
  void showEvent(QShowEvent* event) override;
  // Enter and Escape are taken here: they neither close the dialog nor press
  // a button.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool SignIn(const std::u16string& user, const std::u16string& password,
              std::u16string* error) override;

  void BuildWidgets();
  void NewCode();
  void DrawVerifyImage();
  void OnLogin();

  std::unique_ptr<Reviewer> reviewer_;
  LoginForm form_;
  CVerifyCodeGenerator generator_;
  bool opened_ = false;
  // The log has said once that the picture could be written nowhere.
  bool told_unwritten_ = false;

  // Owned by the dialog through Qt's parent chain.
  QLineEdit* user_edit_ = nullptr;
  QLineEdit* password_edit_ = nullptr;
  QLineEdit* code_edit_ = nullptr;
  QLabel* picture_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  QPushButton* login_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QTimer* code_timer_ = nullptr;
};

}  // namespace tool
}  // namespace varno

#endif  // TOOL_SOURCE_UI_QT_DLGLOGIN_H_
