/*
 * Each function here hands over to one process-wide holder whose factory is NewPlatformDialogs;
 * the holder decides when the dialogs object is made, swapped or released.
 */
#include "certificate/source/ui/Dialogs.h"

#include "certificate/source/ui/PlatformDialogs.h"
#include "common/ui/dialogs_holder.h"

namespace qem {
namespace ui {
namespace {

comm::ui::DialogsHolder<Dialogs> g_dialogs(&NewPlatformDialogs);

}  // namespace

Dialogs* GetDialogs() { return g_dialogs.Get(); }

void ReleaseDialogs() { g_dialogs.Release(); }

void SetDialogsForTesting(Dialogs* dialogs) { g_dialogs.SetForTesting(dialogs); }

}  // namespace ui
}  // namespace qem
