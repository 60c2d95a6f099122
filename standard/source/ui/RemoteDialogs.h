#ifndef STANDARD_SOURCE_UI_REMOTEDIALOGS_H_
#define STANDARD_SOURCE_UI_REMOTEDIALOGS_H_

#include <memory>

#include "common/ui/dialog_peer.h"
#include "standard/source/ui/Dialogs.h"

namespace comm {
namespace ui {
class DialogProgram;
}  // namespace ui
}  // namespace comm

namespace varno {
namespace ui {

// The library's dialogs carried to the dialog program and back. Both ends
// are here, so the conversation is written down once:
//
//   call (library → program)       its calls back (program → library)
//   message {text, caption}        -
//   bulletin {text}                -
//   change_password {user}         change {user, old, new}
//   login {test_env, ssc_city}     password {user, password, extra},
//                                  face {image}, modify_password {}
//   card_confirm {expected}        -
//
// Every return is an object; a dialog that could not be shown returns
// {"ok": false, "error": text}.

// The library's end: every dialog is a call of `program`, which the object
// owns. Texts from the service are cut for the screen before they leave.
// Any thread; the program takes one call at a time.
std::unique_ptr<Dialogs> NewRemoteDialogs(
    std::unique_ptr<comm::ui::DialogProgram> program);

// The program's end: handlers that show `dialogs` and carry what the
// operator does back over `peer`. Both must outlive the handlers.
comm::ui::DialogPeer::Handlers ServeDialogs(Dialogs* dialogs,
                                            comm::ui::DialogPeer* peer);

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_REMOTEDIALOGS_H_
