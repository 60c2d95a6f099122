#ifndef STANDARD_SOURCE_UI_DIALOGS_H_
#define STANDARD_SOURCE_UI_DIALOGS_H_

#include <string>

#include "standard/source/ui/AuthDelegate.h"
#include "standard/source/ui/PasswordChangeDelegate.h"

namespace varno {
namespace ui {

// Caption of the library's message boxes.
constexpr char kMessageCaption[] = "医保提示";

// What the login dialog shows besides the fields: the test-environment title
// and notice, and whether the password change is offered in this region.
struct LoginOptions {
  bool test_env = false;  // the setting "env" is "test"
  std::string ssc_city;   // the setting "ssc_city", as written
};

// What the operator did with the bulletin ("信息公告") dialog.
enum class BulletinChoice {
  kDoNotRemind,  // "不再提示": the bulletin id is stored
  kClose,        // "关闭" or the close box: shown again at the next login
};

// The one way the library shows message boxes and dialogs. Every text is UTF-8.
// Each dialog blocks until the operator closes it and returns what the
// operator did; a dialog that cannot be shown (no display, no dialog program
// or UI module) returns false with a clear text in `error`. One dialog is
// open at a time: a second thread that asks waits for it.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A modal message box with an OK button. Without a display it becomes a log
  // line.
  virtual void ShowMessage(const std::string& text,
                           const std::string& caption) = 0;

  virtual bool ShowBulletin(const std::string& text, BulletinChoice* choice,
                            std::string* error) = 0;

  // The password-change dialog for `user` (may be empty); `delegate` sends the
  // change. `*changed` is true when the dialog ended after a successful change.
  virtual bool ChangePassword(const std::string& user,
                              PasswordChangeDelegate* delegate,
                              bool* changed, std::string* error) = 0;

  // The login dialog ("授权码获取"), modal, laid out for `options`. While it
  // is open the operator's entries go to `delegate` (see AuthDelegate);
  // `*accepted` is true when it ended with OK, false when the operator closed
  // it. A UI without this dialog fails with a text. Defined inline, so that a
  // UI module needs nothing of the library to implement the interface.
  virtual bool ShowLogin(const LoginOptions& options, AuthDelegate* delegate,
                         bool* accepted, std::string* error) {
    *error = "the login dialog is not offered by this UI";
    return false;
  }

  // The card-number confirmation ("请输入卡号进行校验:"), modal, applying
  // CardNoValidForm to what the operator types. `*confirmed` is true when the
  // operator typed `expected` and pressed "确定", false after "取消" or the
  // close box. A UI without this dialog fails with a text.
  virtual bool ConfirmCardNo(const std::string& expected, bool* confirmed,
                             std::string* error) {
    *error = "the card number confirmation is not offered by this UI";
    return false;
  }
};

// On Windows the UI module "varnostandard-ui.dll" exports one C function
// under this name, of type DialogsFactory. It returns a new Dialogs object for
// the given interface version, or null when it was built for another version;
// the library deletes the object (through its virtual destructor) before it
// unloads the module.
constexpr char kDialogsFactoryName[] = "VarnoStandardUiCreate";
constexpr int kDialogsInterfaceVersion = 3;
using DialogsFactory = Dialogs* (*)(int interface_version);

// The dialogs of this library, made on the first need (see
// NewPlatformDialogs): on Linux the dialog program "varno-dialogs" from the
// directory of the library itself, started at the first dialog; on Windows
// the UI module from that directory. Never null; owned by the library; any
// thread.
Dialogs* GetDialogs();

// Deletes the dialogs object, which ends the dialog program or unloads the
// UI module; the next GetDialogs() makes them again. Called when the library
// unloads.
void ReleaseDialogs();

// Replaces the dialogs for tests; null restores the normal lookup. `dialogs`
// must outlive its use.
void SetDialogsForTesting(Dialogs* dialogs);

// Sends the message boxes of the common code (comm::ShowMessageBox) to
// GetDialogs()->ShowMessage, looked up when a box is shown, so routing alone
// loads no UI module. StopRoutingMessageBoxes() gives them back to the log;
// it must run before the library's code goes.
void RouteMessageBoxes();
void StopRoutingMessageBoxes();

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_DIALOGS_H_
