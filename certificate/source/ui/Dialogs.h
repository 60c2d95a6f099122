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
// (CDlgQrGetter). Texts are UTF-8. One dialog is open at a time: a second
// thread that asks waits for it.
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

// On Windows the UI module "qem-certificate-ui.dll" exports one C function
// under this name, of type DialogsFactory: a new Dialogs object for the given
// interface version, or null when it was built for another version. The
// library deletes the object before it unloads the module.
constexpr char kDialogsFactoryName[] = "QemCertificateUiCreate";
constexpr int kDialogsInterfaceVersion = 1;
using DialogsFactory = Dialogs* (*)(int interface_version);

// The dialogs of this library, made on the first need (see
// NewPlatformDialogs): on Linux the dialog program "varno-dialogs" beside the
// library file, started at the first dialog; on Windows the UI module beside
// it. A dialog that cannot be shown fails with the reason (no display, no
// program or module). Never null; owned by the library; any thread.
Dialogs* GetDialogs();

// Deletes the dialogs object, which ends the dialog program or unloads the
// UI module; the next GetDialogs() makes them again. Called when the library
// unloads.
void ReleaseDialogs();

// Replaces the dialogs for tests; null restores the normal lookup. `dialogs`
// must outlive its use.
void SetDialogsForTesting(Dialogs* dialogs);

}  // namespace ui
}  // namespace qem

#endif  // CERTIFICATE_SOURCE_UI_DIALOGS_H_
