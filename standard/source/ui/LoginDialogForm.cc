/*
 * Implements the login dialog's rules. The title and the one-time notice come from the options
 * copied at construction; the step outcomes keep no state.
 */
#include "standard/source/ui/LoginDialogForm.h"

namespace varno {
namespace ui {

LoginDialogForm::LoginDialogForm(const LoginOptions& options)
    : options_(options) {}

std::string LoginDialogForm::Title() const {
  return options_.test_env ? kTestTitle : kTitle;
}

bool LoginDialogForm::TakeOpeningNotice(std::string* notice) {
  if (!options_.test_env || notice_taken_) return false;
  // Set before the notice is handed out, so every later call returns false.
  notice_taken_ = true;
  *notice = kTestNotice;
  return true;
}

LoginDialogForm::Outcome LoginDialogForm::AfterPassword(bool ok) {
  return ok ? Outcome::kAccept : Outcome::kShowError;
}

LoginDialogForm::Outcome LoginDialogForm::AfterFace(
    bool ok, const std::string& auth_code) {
  if (!ok) return Outcome::kShowError;
  // Success with no code means the picture only went into the request, so the capture keeps going.
  return auth_code.empty() ? Outcome::kKeepGoing : Outcome::kAccept;
}

}  // namespace ui
}  // namespace varno
