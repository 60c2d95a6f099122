#ifndef CERTIFICATE_SOURCE_UI_DIALOGS_H_
#define CERTIFICATE_SOURCE_UI_DIALOGS_H_

#include <string>

namespace qem {
namespace ui {

// What the operator did with the certificate code dialog.
enum class QrCodeChoice {
  kConfirmed,  // Enter with a code in the edit box
  kCancelled,  // Escape or the window closed
};

// The one way the certificate library shows a window: the code-entry dialog
// (CDlgQrGetter in the UI module). Texts are UTF-8.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Shows the code dialog modally and blocks until the operator ends it. On
  // kConfirmed `code` holds the text typed or scanned, never empty, neither
  // trimmed nor checked. False, with a clear text in `error`, when the dialog
  // cannot be shown at all.
  virtual bool GetQrCode(QrCodeChoice* choice, std::string* code,
                         std::string* error) = 0;
};

// The UI module "libqem-certificate-ui.so" exports one C function under this
// name, of type DialogsFactory: a new Dialogs object for the given interface
// version, or null when it was built for another version. The library deletes
// the object before it unloads the module. The module may start Qt only when
// the dialog is first needed.
constexpr char kDialogsFactoryName[] = "QemCertificateUiCreate";
constexpr int kDialogsInterfaceVersion = 1;
using DialogsFactory = Dialogs* (*)(int interface_version);

// The dialogs of this library: the UI module beside the library file, loaded
// on first need, or a fallback whose dialog fails with the reason (no display,
// no usable module). Never null; owned by the library. Caller's thread only.
Dialogs* GetDialogs();

// Deletes the dialogs object and unloads the UI module; the next GetDialogs()
// looks again. Called when the library unloads.
void ReleaseDialogs();

// Replaces the dialogs for tests; null restores the normal lookup. `dialogs`
// must outlive its use.
void SetDialogsForTesting(Dialogs* dialogs);

}  // namespace ui
}  // namespace qem

#endif  // CERTIFICATE_SOURCE_UI_DIALOGS_H_
