// qem-certificate-ui.dll: the code dialog of qem-certificate.dll as a native
// Win32 dialog, shown in-process on the thread that asks (ModuleDialogs.cc
// loads this module and keeps one dialog open at a time).

#include <windows.h>

#include <new>
#include <string>
#include <type_traits>

#include "certificate/source/ui/Dialogs.h"
#include "certificate/source/ui/win32/DlgQrGetter.h"
#include "common/platform/windows/wide_win.h"

namespace qem {
namespace ui {
namespace {

// The module that holds this code, and with it the dialog's resources.
HINSTANCE ThisModule() {
  return comm::platform::ModuleOf(reinterpret_cast<const void*>(&ThisModule));
}

class Win32Dialogs : public Dialogs {
 public:
  // Nothing thrown here may reach the library, which has a C++ run-time of
  // its own.
  bool GetQrCode(QrCodeChoice* choice, std::string* code,
                 std::string* error) override {
    try {
      CDlgQrGetter dialog(ThisModule());
      if (!dialog.DoModal(error)) return false;
      *choice = dialog.choice();
      if (*choice == QrCodeChoice::kConfirmed) *code = dialog.GetCode();
      return true;
    } catch (...) {
      *error = "the certificate code dialog cannot be shown: out of memory";
      return false;
    }
  }
};

}  // namespace
}  // namespace ui
}  // namespace qem

extern "C" __declspec(dllexport) qem::ui::Dialogs* QemCertificateUiCreate(
    int interface_version) {
  if (interface_version != qem::ui::kDialogsInterfaceVersion) return nullptr;
  return new (std::nothrow) qem::ui::Win32Dialogs;
}
static_assert(
    std::is_same_v<decltype(&QemCertificateUiCreate), qem::ui::DialogsFactory>,
    "the factory the library looks up");
