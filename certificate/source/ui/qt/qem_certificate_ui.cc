// libqem-certificate-ui.so: the certificate code dialog in Qt Widgets, loaded
// by libqem-certificate.so when it first needs a code. Nothing of Qt is
// touched until a dialog is shown.

#include <new>
#include <string>

#include "certificate/source/ui/Dialogs.h"
#include "certificate/source/ui/qt/DlgQrGetter.h"
#include "common/qtui/qt_ui.h"

namespace qem {
namespace ui {
namespace {

// Owned by the certificate library from the first dialog until it unloads;
// the library's caller's thread, which must be able to own windows.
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
}  // namespace ui
}  // namespace qem

// The module's one export; everything else is hidden by the version script.
extern "C" __attribute__((visibility("default"))) qem::ui::Dialogs*
QemCertificateUiCreate(int interface_version) {
  if (interface_version != qem::ui::kDialogsInterfaceVersion) return nullptr;
  return new (std::nothrow) qem::ui::QtDialogs();
}
