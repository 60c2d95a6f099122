#ifndef STANDARD_SOURCE_UI_BOARDMESSAGEFORM_H_
#define STANDARD_SOURCE_UI_BOARDMESSAGEFORM_H_

#include "standard/source/ui/Dialogs.h"

namespace varno {
namespace ui {

// The rule of the bulletin dialog ("信息公告"): only "不再提示" acknowledges
// the bulletin; "关闭" and the close box leave it to come again.
class BoardMessageForm {
 public:
  static constexpr char kTitle[] = "信息公告";

  enum class Ending { kDoNotRemindButton, kCloseButton, kCloseBox };

  static BulletinChoice ChoiceFor(Ending ending) {
    return ending == Ending::kDoNotRemindButton ? BulletinChoice::kDoNotRemind
                                                : BulletinChoice::kClose;
  }
};

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_BOARDMESSAGEFORM_H_
