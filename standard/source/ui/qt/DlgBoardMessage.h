#ifndef STANDARD_SOURCE_UI_QT_DLGBOARDMESSAGE_H_
#define STANDARD_SOURCE_UI_QT_DLGBOARDMESSAGE_H_

#include <QDialog>
#include <string>

#include "standard/source/ui/BoardMessageForm.h"

namespace varno {
namespace ui {

// The bulletin dialog ("信息公告"): the bulletin in a read-only text box,
// "不再提示" (the default button) and "关闭". Lives on the stack of the call
// that shows it; user-interface thread only.
class CDlgBoardMessage : public QDialog {
 public:
  // `text` is UTF-8.
  explicit CDlgBoardMessage(const std::string& text, QWidget* parent = nullptr);
  ~CDlgBoardMessage() override;
  CDlgBoardMessage(const CDlgBoardMessage&) = delete;
  CDlgBoardMessage& operator=(const CDlgBoardMessage&) = delete;

  // What the operator chose, once the dialog has ended.
  BulletinChoice choice() const { return BoardMessageForm::ChoiceFor(ending_); }

 private:
  // Anything but the two buttons (the close box, Escape) is the close box.
  BoardMessageForm::Ending ending_ = BoardMessageForm::Ending::kCloseBox;
};

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_QT_DLGBOARDMESSAGE_H_
