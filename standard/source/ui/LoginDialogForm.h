#ifndef STANDARD_SOURCE_UI_LOGINDIALOGFORM_H_
#define STANDARD_SOURCE_UI_LOGINDIALOGFORM_H_

#include <string>

#include "standard/source/ui/Dialogs.h"

namespace varno {
namespace ui {

// The rules of the login dialog ("授权码获取") around its two panels: its
// title, the test-environment notice, which panel is in front and when the
// camera captures, and how a login step reported by a panel ends the dialog.
// Owned by the dialog; user-interface thread only.
class LoginDialogForm {
 public:
  // The two panels share one place; one is in front at a time.
  enum class Panel { kPassword, kFace };
  static constexpr char kTitle[] = "授权码获取";
  static constexpr char kTestTitle[] = "获取授权(测试版)";
  static constexpr char kTestNotice[] = "您当前使用的是测试版的环境";

  // What the dialog does after a panel reported a step.
  enum class Outcome {
    kAccept,     // stop the capture and end the dialog with OK
    kShowError,  // show the step's error text; a failed face step also
                 // stops the capture
    kKeepGoing,  // nothing: the face capture tries again on its next tick
  };

  explicit LoginDialogForm(const LoginOptions& options);

  std::string Title() const;
  // True once, with the notice, when the dialog opens in the test
  // environment; false ever after and outside it.
  bool TakeOpeningNotice(std::string* notice);

  // The dialog opens on the password panel. No control shows the buttons
  // that switch panels, so the face panel comes to the front only when the
  // dialog is asked to show it.
  static constexpr Panel kFirstPanel = Panel::kPassword;
  static constexpr bool kSwitchesShown = false;
  // The camera captures while the face panel is in front, and only then.
  static bool CapturesWith(Panel front) { return front == Panel::kFace; }
  // Whether the capture stops after a step's outcome: it goes on only while
  // the face step is still waiting for a login.
  static bool StopsCapture(Outcome outcome) {
    return outcome != Outcome::kKeepGoing;
  }

  // The password step's result.
  static Outcome AfterPassword(bool ok);
  // The face step's result: a login is complete only with an authorization
  // code; a picture taken into the login request keeps the capture going.
  static Outcome AfterFace(bool ok, const std::string& auth_code);

 private:
  LoginOptions options_;
  bool notice_taken_ = false;
};

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_LOGINDIALOGFORM_H_
