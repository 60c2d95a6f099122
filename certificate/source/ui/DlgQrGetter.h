#ifndef CERTIFICATE_SOURCE_UI_DLGQRGETTER_H_
#define CERTIFICATE_SOURCE_UI_DLGQRGETTER_H_

#include <string>

#include "certificate/source/ui/Dialogs.h"

namespace qem {
namespace ui {

// The rules of the certificate code dialog, free of any window so that they
// are the same in every UI module: what an Enter key and an Escape do. Texts
// are UTF-8. Owned by the dialog; the dialog's thread.
class QrGetterForm {
 public:
  QrGetterForm() = default;

  // An Enter key went by, pressed or released, while the edit box held
  // `text`: the text becomes the code. True when the dialog ends now with
  // OK, which only a press with a code does. With an empty edit box the key
  // is swallowed and the dialog stays, so a stray Enter never confirms
  // nothing. The code is taken as it is, neither trimmed nor checked:
  // whatever the scanner typed is sent.
  bool Enter(const std::string& text, bool pressed) {
    code_ = text;
    if (!pressed || code_.empty()) return false;
    choice_ = QrCodeChoice::kConfirmed;
    return true;
  }

  // Escape, or the window was closed: the dialog ends with Cancel and no code.
  void Cancel() {
    choice_ = QrCodeChoice::kCancelled;
    code_.clear();
  }

  // kCancelled until an Enter confirmed a code.
  QrCodeChoice choice() const { return choice_; }
  // The confirmed code; empty unless choice() is kConfirmed.
  std::string code() const {
    return choice_ == QrCodeChoice::kConfirmed ? code_ : std::string();
  }

 private:
  QrCodeChoice choice_ = QrCodeChoice::kCancelled;
  std::string code_;
};

}  // namespace ui
}  // namespace qem

#endif  // CERTIFICATE_SOURCE_UI_DLGQRGETTER_H_
