#ifndef CERTIFICATE_SOURCE_UI_REMOTEDIALOGS_H_
#define CERTIFICATE_SOURCE_UI_REMOTEDIALOGS_H_

#include <memory>

#include "certificate/source/ui/Dialogs.h"
#include "common/ui/dialog_peer.h"

namespace comm {
namespace ui {
class DialogProgram;
}  // namespace ui
}  // namespace comm

namespace qem {
namespace ui {

// The certificate code dialog carried to the dialog program and back; both
// ends are here. The one call, "qr_code" {}, returns {"ok": true,
// "choice": "confirmed"|"cancelled", "code": text}, or {"ok": false,
// "error": text} when the dialog could not be shown.

// The library's end, owning `program`. Any thread; the program takes one
// call at a time.
std::unique_ptr<Dialogs> NewRemoteDialogs(
    std::unique_ptr<comm::ui::DialogProgram> program);

// The program's end: a handler that shows the dialog of `dialogs`, which
// must outlive it.
comm::ui::DialogPeer::Handlers ServeDialogs(Dialogs* dialogs);

}  // namespace ui
}  // namespace qem

#endif  // CERTIFICATE_SOURCE_UI_REMOTEDIALOGS_H_
