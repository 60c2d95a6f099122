// The dialogs on Windows: the UI module beside the library, in-process,
// where a dialog runs its modal loop on the calling thread.

#include <glog/logging.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/platform/library.h"
#include "common/ui/ui_module.h"
#include "standard/source/ui/PlatformDialogs.h"

namespace varno {
namespace ui {
namespace {

constexpr char kUiModuleName[] = VARNO_LIBRARY_FILE("varnostandard-ui");

// The module's dialogs while it can be loaded; otherwise the operator sees
// nothing, so a message box goes to the log and a dialog fails with the
// reason. One dialog at a time, as on Linux.
class ModuleDialogs : public Dialogs {
 public:
  void ShowMessage(const std::string& text,
                   const std::string& caption) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string reason;
    if (Dialogs* dialogs = Module(&reason)) {
      dialogs->ShowMessage(text, caption);
      return;
    }
    LOG(ERROR) << "message box [" << caption << "] " << text;
  }

  bool ShowBulletin(const std::string& text, BulletinChoice* choice,
                    std::string* error) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string reason;
    if (Dialogs* dialogs = Module(&reason)) {
      return dialogs->ShowBulletin(text, choice, error);
    }
    *error = "the bulletin cannot be shown: " + reason;
    return false;
  }

  bool ChangePassword(const std::string& user,
                      PasswordChangeDelegate* delegate, bool* changed,
                      std::string* error) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string reason;
    if (Dialogs* dialogs = Module(&reason)) {
      return dialogs->ChangePassword(user, delegate, changed, error);
    }
    *error = "the password-change dialog cannot be shown: " + reason;
    return false;
  }

  bool ShowLogin(const LoginOptions& options, AuthDelegate* delegate,
                 bool* accepted, std::string* error) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string reason;
    if (Dialogs* dialogs = Module(&reason)) {
      return dialogs->ShowLogin(options, delegate, accepted, error);
    }
    *error = "the login dialog cannot be shown: " + reason;
    return false;
  }

  bool ConfirmCardNo(const std::string& expected, bool* confirmed,
                     std::string* error) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string reason;
    if (Dialogs* dialogs = Module(&reason)) {
      return dialogs->ConfirmCardNo(expected, confirmed, error);
    }
    *error = "the card number confirmation cannot be shown: " + reason;
    return false;
  }

 private:
  Dialogs* Module(std::string* reason) {
    Dialogs* dialogs = module_.Get(kUiModuleName, kDialogsFactoryName,
                                   kDialogsInterfaceVersion, reason);
    if (dialogs == nullptr && !logged_) {
      logged_ = true;
      LOG(ERROR) << "dialogs unavailable: " << *reason;
    }
    return dialogs;
  }

  std::recursive_mutex mutex_;
  comm::UiModuleObject<Dialogs> module_;
  bool logged_ = false;
};

}  // namespace

std::unique_ptr<Dialogs> NewPlatformDialogs() {
  return std::make_unique<ModuleDialogs>();
}

}  // namespace ui
}  // namespace varno
