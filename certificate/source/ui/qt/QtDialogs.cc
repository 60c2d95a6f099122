/*
 * Shows the certificate code dialog through Qt Widgets: GetQrCode first makes sure an application
 * object exists, then runs CDlgQrGetter modally and copies out the operator's choice, and the code
 * only when confirmed. NewQtDialogs returns a new one.
 */
#include "certificate/source/ui/qt/QtDialogs.h"

#include <memory>
#include <string>

#include "certificate/source/ui/qt/DlgQrGetter.h"
#include "common/qtui/qt_ui.h"

namespace qem {
namespace ui {
namespace {

class QtDialogs : public Dialogs {
 public:
  bool GetQrCode(QrCodeChoice* choice, std::string* code,
                 std::string* error) override {
    std::string reason;
    if (!comm::qtui::EnsureApplication(&reason)) {
      *error = "the certificate code dialog cannot be shown: " + reason;
      return false;
    }
    CDlgQrGetter dialog;
    dialog.exec();
    *choice = dialog.choice();
    if (*choice == QrCodeChoice::kConfirmed) *code = dialog.GetCode();
    return true;
  }
};

}  // namespace

std::unique_ptr<Dialogs> NewQtDialogs() {
  return std::make_unique<QtDialogs>();
}

}  // namespace ui
}  // namespace qem
