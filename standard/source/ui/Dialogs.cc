#include "standard/source/ui/Dialogs.h"

#include <memory>
#include <string>

#include "common/logging/logging.h"
#include "common/platform/library.h"
#include "common/ui/message_box.h"
#include "common/ui/ui_module.h"

namespace varno {
namespace ui {
namespace {

constexpr char kUiModuleName[] = VARNO_LIBRARY_FILE("varnostandard-ui");

// Used when no dialog can be shown: the operator sees nothing, so the text of
// a message box goes to the log and a dialog fails with the reason.
class FallbackDialogs : public Dialogs {
 public:
  explicit FallbackDialogs(std::string reason) : reason_(std::move(reason)) {}

  void ShowMessage(const std::string& text,
                   const std::string& caption) override {
    LOG(ERROR) << "message box [" << caption << "] " << text;
  }

  bool ShowBulletin(const std::string& text, BulletinChoice* choice,
                    std::string* error) override {
    *error = "the bulletin cannot be shown: " + reason_;
    return false;
  }

  bool ChangePassword(const std::string& user,
                      DlgPasswordModify::Delegate* delegate, bool* changed,
                      std::string* error) override {
    *error = "the password-change dialog cannot be shown: " + reason_;
    return false;
  }

  bool ShowLogin(const LoginOptions& options, AuthDelegate* delegate,
                 bool* accepted, std::string* error) override {
    *error = "the login dialog cannot be shown: " + reason_;
    return false;
  }

  bool ConfirmCardNo(const std::string& expected, bool* confirmed,
                     std::string* error) override {
    *error = "the card number confirmation cannot be shown: " + reason_;
    return false;
  }

 private:
  std::string reason_;
};

struct UiModule {
  comm::platform::SharedLibrary library;
  std::unique_ptr<Dialogs> dialogs;
  std::unique_ptr<FallbackDialogs> fallback;
};

// A plain pointer, so it is valid at any point of load and unload;
// ReleaseDialogs() frees it.
UiModule* g_module = nullptr;
Dialogs* g_testing = nullptr;

std::unique_ptr<FallbackDialogs> Fallback(const std::string& reason) {
  LOG(ERROR) << "dialogs unavailable: " << reason;
  return std::make_unique<FallbackDialogs>(reason);
}

void LoadModule(UiModule* module) {
  comm::platform::SharedLibrary library;
  void* entry = nullptr;
  std::string reason;
  if (!comm::LoadUiModule(kUiModuleName, kDialogsFactoryName, &library, &entry,
                          &reason)) {
    module->fallback = Fallback(reason);
    return;
  }
  auto factory = reinterpret_cast<DialogsFactory>(entry);
  Dialogs* dialogs = factory(kDialogsInterfaceVersion);
  if (dialogs == nullptr) {
    module->fallback = Fallback("UI module of another interface version");
    return;
  }
  module->dialogs.reset(dialogs);
  module->library = std::move(library);
}

}  // namespace

Dialogs* GetDialogs() {
  if (g_testing != nullptr) return g_testing;
  if (g_module == nullptr) {
    auto module = std::make_unique<UiModule>();
    LoadModule(module.get());
    g_module = module.release();
  }
  if (g_module->dialogs != nullptr) return g_module->dialogs.get();
  return g_module->fallback.get();
}

void ReleaseDialogs() {
  if (g_module == nullptr) return;
  // The object's code lives in the module: delete it before unloading.
  g_module->dialogs.reset();
  g_module->library.Close();
  delete g_module;
  g_module = nullptr;
}

void SetDialogsForTesting(Dialogs* dialogs) { g_testing = dialogs; }

void RouteMessageBoxes() {
  comm::SetMessageBoxHandler(
      [](const std::string& text, const std::string& caption) {
        GetDialogs()->ShowMessage(text, caption);
      });
}

void StopRoutingMessageBoxes() {
  comm::SetMessageBoxHandler(comm::MessageBoxHandler());
}

}  // namespace ui
}  // namespace varno
