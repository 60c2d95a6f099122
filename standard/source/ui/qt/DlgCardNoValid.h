#ifndef STANDARD_SOURCE_UI_QT_DLGCARDNOVALID_H_
#define STANDARD_SOURCE_UI_QT_DLGCARDNOVALID_H_

#include <QDialog>
#include <string>

#include "standard/source/ui/CardNoValidForm.h"

class QLineEdit;

namespace varno {
namespace ui {

// The card-number confirmation ("请输入卡号进行校验:"): the operator types
// the card number of the request; "确定" ends with OK only when it matches
// exactly, otherwise a message box names the expected number and the dialog
// stays. "取消" and the close box end it with cancel. Lives on the stack of
// the call that shows it; user-interface thread only.
class CDlgCardNoValid : public QDialog {
 public:
  // `expected` is UTF-8.
  explicit CDlgCardNoValid(const std::string& expected,
                           QWidget* parent = nullptr);
  ~CDlgCardNoValid() override;
  CDlgCardNoValid(const CDlgCardNoValid&) = delete;
  CDlgCardNoValid& operator=(const CDlgCardNoValid&) = delete;

 private:
  void Confirm();

  CardNoValidForm form_;
  QLineEdit* card_no_ = nullptr;
};

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_QT_DLGCARDNOVALID_H_
