/*
 * Implements Dialogs with Qt windows. Before it builds anything, each method makes sure a
 * QApplication exists through comm::qtui::EnsureApplication. Each dialog lives on the method's
 * stack and runs modally with exec(), and its result goes back through an out parameter. The
 * methods that return bool give false, with `error` set, only when nothing could be shown: no
 * application could be ensured, or the delegate is null. True means the dialog ran, whatever the
 * operator chose.
 */
#include "standard/source/ui/qt/QtDialogs.h"

#include <glog/logging.h>

#include <QDialog>
#include <QString>
#include <string>

#include "common/qtui/qt_ui.h"
#include "standard/source/ui/qt/DlgBoardMessage.h"
#include "standard/source/ui/qt/DlgCardNoValid.h"
#include "standard/source/ui/qt/DlgLogin.h"
#include "standard/source/ui/qt/DlgPasswordModify.h"

namespace varno {
namespace ui {
namespace {

class QtDialogs : public Dialogs {
 public:
  void ShowMessage(const std::string& text,
                   const std::string& caption) override {
    std::string reason;
    if (!comm::qtui::EnsureApplication(&reason)) {
      // The library's log, as when no module could be loaded at all.
      LOG(ERROR) << "message box [" << caption << "] " << text
                 << " (not shown: " << reason << ")";
      return;
    }
    comm::qtui::ShowMessage(nullptr, QString::fromStdString(text),
                            QString::fromStdString(caption));
  }

  // The dialog reports the operator's choice once exec() returns; it is copied out only after the
  // dialog has run.
  bool ShowBulletin(const std::string& text, BulletinChoice* choice,
                    std::string* error) override {
    if (!Ready("the bulletin", error)) return false;
    CDlgBoardMessage dialog(text);
    dialog.exec();
    *choice = dialog.choice();
    return true;
  }

  bool ChangePassword(const std::string& user,
                      ::varno::PasswordChangeDelegate* delegate,
                      bool* changed, std::string* error) override {
    // Checked before the application, so a null delegate fails even when Qt is not available.
    if (delegate == nullptr) {
      *error = "the password-change dialog has nobody to send the change";
      return false;
    }
    if (!Ready("the password-change dialog", error)) return false;
    DlgPasswordModify dialog(delegate, user);
    *changed = dialog.exec() == QDialog::Accepted;
    return true;
  }

  bool ShowLogin(const LoginOptions& options, AuthDelegate* delegate,
                 bool* accepted, std::string* error) override {
    if (delegate == nullptr) {
      *error = "the login dialog has nobody to report to";
      return false;
    }
    if (!Ready("the login dialog", error)) return false;
    // No parent and no camera are passed, so the dialog is top-level and its camera panel uses the
    // workstation camera.
    CDlgLogin dialog(options, delegate);
    *accepted = dialog.exec() == QDialog::Accepted;
    return true;
  }

  bool ConfirmCardNo(const std::string& expected, bool* confirmed,
                     std::string* error) override {
    if (!Ready("the card number confirmation", error)) return false;
    CDlgCardNoValid dialog(expected);
    *confirmed = dialog.exec() == QDialog::Accepted;
    return true;
  }

 private:
  // Builds the error from `what` and the reason, e.g. "the login dialog cannot be shown: "
  // followed by the reason text.
  static bool Ready(const std::string& what, std::string* error) {
    std::string reason;
    if (comm::qtui::EnsureApplication(&reason)) return true;
    *error = what + " cannot be shown: " + reason;
    return false;
  }
};

}  // namespace

// The caller owns the result. Nothing of Qt is touched until a method is called.
std::unique_ptr<Dialogs> NewQtDialogs() {
  return std::make_unique<QtDialogs>();
}

}  // namespace ui
}  // namespace varno
