/*
 * Implements the name-and-password panel's rules. Key handling keeps no state, while the shown
 * code and the last-read field values are stored so the panel can refill its fields after a new
 * code.
 */
#include "standard/source/ui/NamePasswordForm.h"

#include <utility>

#include "common/verifycode/VerifyCodeRules.h"

namespace varno {
namespace ui {

NamePasswordForm::NamePasswordForm(std::string ssc_city)
    : ssc_city_(std::move(ssc_city)) {}

NamePasswordForm::KeyAction NamePasswordForm::OnKey(Key key, Field focus) {
  switch (key) {
    case Key::kEscape:
      return KeyAction::kSwallow;
    case Key::kEnter:
      // Enter in the user-name, password or any other field is swallowed, not passed on.
      return focus == Field::kVerifyCode ? KeyAction::kLogin
                                         : KeyAction::kSwallow;
    case Key::kOther:
      break;
  }
  return KeyAction::kPass;
}

void NamePasswordForm::ShowCode(const std::u16string& code) { code_ = code; }

bool NamePasswordForm::ReadForLogin(const std::string& user,
                                    const std::string& password,
                                    const std::u16string& typed_code,
                                    std::string* message) {
  // The values are stored before any check, so a rejected login still leaves them for the refill
  // after ShowCode.
  user_ = user;
  password_ = password;
  typed_code_ = typed_code;
  if (user_.empty() || password_.empty()) {
    *message = kFieldsRequired;
    return false;
  }
  // Matching is left to the shared verify-code rules rather than plain equality.
  if (!comm::verifycode::CodesMatch(typed_code_, code_)) {
    *message = kWrongVerifyCode;
    return false;
  }
  return true;
}

bool NamePasswordForm::MayModifyPassword(std::string* message) const {
  // This is an exact comparison with the setting as written, so any other spelling of the region
  // is refused.
  if (ssc_city_ == kModifyPasswordRegion) return true;
  *message = kModifyPasswordRefused;
  return false;
}

}  // namespace ui
}  // namespace varno
