/*
 * Keeps the process-wide Dialogs in a holder that builds them with NewPlatformDialogs on first
 * use, and points the common code's message boxes at them.
 */
#include "standard/source/ui/Dialogs.h"

#include <string>

#include "common/ui/dialogs_holder.h"
#include "common/ui/message_box.h"
#include "standard/source/ui/PlatformDialogs.h"

namespace varno {
namespace ui {
namespace {

comm::ui::DialogsHolder<Dialogs> g_dialogs(&NewPlatformDialogs);

}  // namespace

Dialogs* GetDialogs() { return g_dialogs.Get(); }

void ReleaseDialogs() { g_dialogs.Release(); }

void SetDialogsForTesting(Dialogs* dialogs) { g_dialogs.SetForTesting(dialogs); }

void RouteMessageBoxes() {
  comm::SetMessageBoxHandler(
      [](const std::string& text, const std::string& caption) {
        // GetDialogs() is looked up for each box, so installing the route loads nothing and a
        // later test replacement still gets the boxes.
        GetDialogs()->ShowMessage(text, caption);
      });
}

void StopRoutingMessageBoxes() {
  comm::SetMessageBoxHandler(comm::MessageBoxHandler());
}

}  // namespace ui
}  // namespace varno
