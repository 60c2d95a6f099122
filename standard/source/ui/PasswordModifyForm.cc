/*
 * Checks the typed password-change fields in a fixed order and sends them through the delegate
 * only when every check passes. Each outcome maps to a message and to whether the dialog stays
 * open.
 */
#include "standard/source/ui/PasswordModifyForm.h"

#include <utility>

namespace varno {
namespace ui {

PasswordModifyForm::PasswordModifyForm(std::string user,
                                       PasswordChangeDelegate* delegate)
    : delegate_(delegate) {
  fields_.user = std::move(user);
}

PasswordModifyForm::Result PasswordModifyForm::Submit(const Fields& typed,
                                                      std::string* message) {
  // Stored first, so every early return keeps what was typed.
  fields_ = typed;
  if (fields_.new_password != fields_.new_again) {
    *message = kMismatch;
    return Result::kStay;
  }
  // Runs after the equality check, so two empty new fields give kEmptyNew, not kMismatch.
  if (fields_.new_password.empty()) {
    *message = kEmptyNew;
    return Result::kStay;
  }
  if (fields_.user.empty()) {
    *message = kEmptyUser;
    return Result::kStay;
  }
  std::string error;
  if (!delegate_->ChangePassword(fields_.user, fields_.old_password,
                                 fields_.new_password, &error)) {
    *message = error;
    return Result::kStay;
  }
  *message = kChanged;
  return Result::kChanged;
}

}  // namespace ui
}  // namespace varno
