#ifndef STANDARD_SOURCE_UI_QT_DLGLOGIN_H_
#define STANDARD_SOURCE_UI_QT_DLGLOGIN_H_

#include <QDialog>
#include <memory>
#include <string>

#include "standard/source/ui/AuthDelegate.h"
#include "standard/source/ui/Dialogs.h"
#include "standard/source/ui/LoginDialogForm.h"
#include "standard/source/ui/qt/DlgCamera.h"
#include "standard/source/ui/qt/DlgNamePassword.h"
#include "varno_camera.h"

class QPushButton;
class QShowEvent;
class QStackedWidget;

namespace varno {
namespace ui {

// The login dialog ("授权码获取"): the password panel and the face panel in
// one place, the password panel in front. It hands what the operator did to
// the password step's AuthDelegate and ends with OK once a step completed;
// closing it in any way stops the face capture and ends it with cancel.
// Lives on the stack of the call that shows it; user-interface thread only.
class CDlgLogin : public QDialog,
                  public CDlgNamePassword::Delegate,
                  public CDlgCamera::Delegate {
 public:
  using Panel = LoginDialogForm::Panel;
  static constexpr Panel kPasswordPanel = Panel::kPassword;
  static constexpr Panel kFacePanel = Panel::kFace;

  // `auth` must outlive the dialog. `camera` null means the workstation's
  // camera.
  CDlgLogin(const LoginOptions& options, AuthDelegate* auth,
            QWidget* parent = nullptr,
            std::unique_ptr<CameraInterface> camera = nullptr);
  ~CDlgLogin() override;
  CDlgLogin(const CDlgLogin&) = delete;
  CDlgLogin& operator=(const CDlgLogin&) = delete;

  // The handlers of the two hidden switch buttons.
  void ShowPanel(Panel panel);

  // CDlgNamePassword::Delegate
  bool OnLogin(const std::string& user, const std::string& password,
               const std::string& extra, std::string* error) override;
  void OnModifyPassword() override;

  // CDlgCamera::Delegate
  bool OnFaceImage(const std::string& image, std::string* error) override;

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowError(const std::string& text);

  LoginDialogForm form_;
  CDlgNamePassword* password_panel_ = nullptr;
  CDlgCamera* camera_panel_ = nullptr;
  AuthDelegate* auth_ = nullptr;  // not owned
  QPushButton* password_switch_ = nullptr;
  QPushButton* face_switch_ = nullptr;
  QStackedWidget* panels_ = nullptr;
};

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_QT_DLGLOGIN_H_
