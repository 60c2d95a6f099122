// The code dialog on Windows: the UI module beside the library, in-process,
// where a dialog runs its modal loop on the calling thread.

#include <memory>
#include <mutex>
#include <string>

#include "certificate/source/ui/PlatformDialogs.h"
#include "common/platform/library.h"
#include "common/ui/ui_module.h"

namespace qem {
namespace ui {
namespace {

constexpr char kUiModuleName[] = VARNO_LIBRARY_FILE("qem-certificate-ui");

// The module's dialog while it can be loaded; otherwise the dialog fails
// with the reason, which the library hands on in its error text. One dialog
// at a time, as on Linux.
class ModuleDialogs : public Dialogs {
 public:
  bool GetQrCode(QrCodeChoice* choice, std::string* code,
                 std::string* error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string reason;
    Dialogs* dialogs = module_.Get(kUiModuleName, kDialogsFactoryName,
                                   kDialogsInterfaceVersion, &reason);
    if (dialogs != nullptr) return dialogs->GetQrCode(choice, code, error);
    *error = "the certificate code dialog cannot be shown: " + reason;
    return false;
  }

 private:
  std::mutex mutex_;
  comm::UiModuleObject<Dialogs> module_;
};

}  // namespace

std::unique_ptr<Dialogs> NewPlatformDialogs() {
  return std::make_unique<ModuleDialogs>();
}

}  // namespace ui
}  // namespace qem
