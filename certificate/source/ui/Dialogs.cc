#include "certificate/source/ui/Dialogs.h"

#include <string>
#include <utility>

#include "common/platform/library.h"
#include "common/ui/ui_module.h"

namespace qem {
namespace ui {
namespace {

constexpr char kUiModuleName[] = VARNO_LIBRARY_FILE("qem-certificate-ui");

// Used when the dialog cannot be shown. The library writes no log, so the
// reason travels in the error text to the caller.
class FallbackDialogs : public Dialogs {
 public:
  explicit FallbackDialogs(std::string reason) : reason_(std::move(reason)) {}

  bool GetQrCode(QrCodeChoice* choice, std::string* code,
                 std::string* error) override {
    *error = "the certificate code dialog cannot be shown: " + reason_;
    return false;
  }

 private:
  std::string reason_;
};

// Plain pointers, valid at any point of load and unload; ReleaseDialogs()
// frees them.
comm::UiModuleObject<Dialogs>* g_module = nullptr;
FallbackDialogs* g_fallback = nullptr;
Dialogs* g_testing = nullptr;

}  // namespace

Dialogs* GetDialogs() {
  if (g_testing != nullptr) return g_testing;
  if (g_module == nullptr) g_module = new comm::UiModuleObject<Dialogs>();
  std::string reason;
  Dialogs* dialogs = g_module->Get(kUiModuleName, kDialogsFactoryName,
                                   kDialogsInterfaceVersion, &reason);
  if (dialogs != nullptr) return dialogs;
  if (g_fallback == nullptr) g_fallback = new FallbackDialogs(reason);
  return g_fallback;
}

void ReleaseDialogs() {
  delete g_module;
  g_module = nullptr;
  delete g_fallback;
  g_fallback = nullptr;
}

void SetDialogsForTesting(Dialogs* dialogs) { g_testing = dialogs; }

}  // namespace ui
}  // namespace qem
