// The UI module of varnostandard.dll on Windows ("varnostandard-ui.dll"):
// native dialogs in the HIS's own process, each modal to the HIS's active
// window, its modal loop run by the calling thread. The library's
// ModuleDialogs loads it, holds one dialog open at a time and deletes the
// object before the unload.

#include <windows.h>

#include <new>
#include <string>
#include <type_traits>

#include "standard/source/ui/Dialogs.h"
#include "standard/source/ui/win32/DlgLogin.h"
#include "standard/source/ui/win32/StandardDialogs.h"
#include "standard/source/ui/win32/Win32Dialog.h"

namespace varno {
namespace ui {
namespace {

// Nothing thrown here may reach the library, which has a C++ run-time of its
// own: a dialog that runs out of memory fails with a text instead.
template <typename Show>
bool Guarded(const char* what, std::string* error, Show show) {
  try {
    return show();
  } catch (...) {
    *error = std::string(what) + " cannot be shown: out of memory";
    return false;
  }
}

class Win32Dialogs : public Dialogs {
 public:
  void ShowMessage(const std::string& text,
                   const std::string& caption) override {
    std::string ignored;
    Guarded("the message box", &ignored, [&] {
      ShowMessageBox(HisWindow(), text, caption);
      return true;
    });
  }

  bool ShowBulletin(const std::string& text, BulletinChoice* choice,
                    std::string* error) override {
    return Guarded("the bulletin", error, [&] {
      CDlgBoardMessage dialog(text);
      if (dialog.Run(error) < 0) return Failed("the bulletin", error);
      *choice = dialog.choice();
      return true;
    });
  }

  bool ChangePassword(const std::string& user, PasswordChangeDelegate* delegate,
                      bool* changed, std::string* error) override {
    if (delegate == nullptr) {
      *error = "the password-change dialog has nobody to send the change";
      return false;
    }
    return Guarded("the password-change dialog", error, [&] {
      DlgPasswordModify dialog(delegate, user);
      const int result = dialog.Run(error);
      if (result < 0) return Failed("the password-change dialog", error);
      *changed = result == IDOK;
      return true;
    });
  }

  bool ShowLogin(const LoginOptions& options, AuthDelegate* delegate,
                 bool* accepted, std::string* error) override {
    if (delegate == nullptr) {
      *error = "the login dialog has nobody to report to";
      return false;
    }
    return Guarded("the login dialog", error, [&] {
      CDlgLogin dialog(options, delegate);
      const int result = dialog.Run(error);
      if (result < 0) return Failed("the login dialog", error);
      *accepted = result == IDOK;
      return true;
    });
  }

  bool ConfirmCardNo(const std::string& expected, bool* confirmed,
                     std::string* error) override {
    return Guarded("the card number confirmation", error, [&] {
      CDlgCardNoValid dialog(expected);
      const int result = dialog.Run(error);
      if (result < 0) return Failed("the card number confirmation", error);
      *confirmed = result == IDOK;
      return true;
    });
  }

 private:
  static bool Failed(const std::string& what, std::string* error) {
    *error = what + " cannot be shown: " + *error;
    return false;
  }
};

}  // namespace
}  // namespace ui
}  // namespace varno

extern "C" __declspec(dllexport) varno::ui::Dialogs* VarnoStandardUiCreate(
    int interface_version) {
  if (interface_version != varno::ui::kDialogsInterfaceVersion) return nullptr;
  return new (std::nothrow) varno::ui::Win32Dialogs();
}
static_assert(
    std::is_same_v<decltype(&VarnoStandardUiCreate), varno::ui::DialogsFactory>,
    "the factory the library looks up");
