// The scripted UI modules of Windows, where the dialogs are shown
// in-process: one entry point for each library.

#include "tests/support/scripted_ui/scripted_dialogs.h"

extern "C" __attribute__((visibility("default"))) varno::ui::Dialogs*
VarnoStandardUiCreate(int interface_version) {
  if (interface_version != varno::ui::kDialogsInterfaceVersion) return nullptr;
  return varno_test::NewScriptedDialogs().release();
}

extern "C" __attribute__((visibility("default"))) qem::ui::Dialogs*
QemCertificateUiCreate(int interface_version) {
  if (interface_version != qem::ui::kDialogsInterfaceVersion) return nullptr;
  return varno_test::NewScriptedQrDialogs().release();
}
