#include "tool/source/ui/LoginForm.h"

#include "common/logging/logging.h"
#include "common/verifycode/VerifyCodeGenerator.h"

namespace varno {
namespace tool {

const char16_t LoginForm::kMissingEntries[] = u"用户名和密码必须填写!";
const char16_t LoginForm::kWrongCode[] = u"请输入正确验证码!";

LoginForm::LoginForm(Delegate* delegate) : delegate_(delegate) {}

bool LoginForm::Submit(const std::u16string& user,
                       const std::u16string& password,
                       const std::u16string& typed_code,
                       const std::u16string& current_code,
                       std::u16string* message) {
  LOG(INFO) << "登录界面信息必填项验证";
  if (user.empty() || password.empty()) {
    *message = kMissingEntries;
    return false;
  }
  // Before the first picture there is no code, and an empty entry must not
  // pass for it.
  if (!CVerifyCodeGenerator::Matches(typed_code, current_code)) {
    *message = kWrongCode;
    return false;
  }
  return delegate_->SignIn(user, password, message);
}

}  // namespace tool
}  // namespace varno
