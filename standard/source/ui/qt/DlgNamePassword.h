#ifndef STANDARD_SOURCE_UI_QT_DLGNAMEPASSWORD_H_
#define STANDARD_SOURCE_UI_QT_DLGNAMEPASSWORD_H_

#include <QWidget>
#include <string>

#include "common/verifycode/VerifyCodeGenerator.h"
#include "standard/source/ui/NamePasswordForm.h"

class QKeyEvent;
class QLineEdit;
class QPushButton;
class QTimer;

namespace varno {
namespace ui {

// The user-name-and-password panel of the login dialog: the two fields, the
// verify code to copy (shown as text, a new one 500 ms after opening and
// 1000 ms after the last press of "刷新"), "登录" and "修改密码". A child of
// the login dialog, which owns it; user-interface thread only.
class CDlgNamePassword : public QWidget {
 public:
  // Implemented by the login dialog.
  class Delegate {
   public:
    // The fields are filled and the verify code matched. Texts are UTF-8;
    // `extra` is empty. False keeps the panel as it is.
    virtual bool OnLogin(const std::string& user, const std::string& password,
                         const std::string& extra, std::string* error) = 0;
    virtual void OnModifyPassword() = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // `ssc_city` decides whether "修改密码" is offered. Starts the timer of the
  // first verify code.
  CDlgNamePassword(const std::string& ssc_city, QWidget* parent);
  ~CDlgNamePassword() override;
  CDlgNamePassword(const CDlgNamePassword&) = delete;
  CDlgNamePassword& operator=(const CDlgNamePassword&) = delete;

  // `delegate` (may be null) must outlive the panel.
  void SetDelegate(Delegate* delegate) { delegate_ = delegate; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnCodeTimer();
  void Login();
  void ModifyPassword();
  NamePasswordForm::Field FocusedField() const;

  NamePasswordForm form_;
  CVerifyCodeGenerator generator_;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* typed_code_ = nullptr;
  QLineEdit* code_ = nullptr;
  QTimer* code_timer_ = nullptr;
  Delegate* delegate_ = nullptr;  // not owned
};

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_QT_DLGNAMEPASSWORD_H_
