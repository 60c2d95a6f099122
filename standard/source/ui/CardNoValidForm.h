#ifndef STANDARD_SOURCE_UI_CARDNOVALIDFORM_H_
#define STANDARD_SOURCE_UI_CARDNOVALIDFORM_H_

#include <string>
#include <utility>

namespace varno {

// The rule of the card-number confirmation ("请输入卡号进行校验:"), free of
// any window so that every UI module applies the same one. Texts are UTF-8.
class CardNoValidForm {
 public:
  explicit CardNoValidForm(std::string expected)
      : expected_(std::move(expected)) {}

  // The operator pressed "确定" with `typed`: true ends the dialog with OK;
  // false keeps it open after showing `*message` in a message box.
  bool Accept(const std::string& typed, std::string* message) const {
    if (typed == expected_) return true;
    // The bracket stays open, as the operators know the message.
    *message = "输入的卡号与入参的卡号不一致，入参的卡号为:[" + expected_;
    return false;
  }

  const std::string& expected() const { return expected_; }

 private:
  std::string expected_;
};

}  // namespace varno

#endif  // STANDARD_SOURCE_UI_CARDNOVALIDFORM_H_
