// The entry point of libvarnostandard-ui.so, the only symbol it exports.

#include "standard/source/ui/Dialogs.h"
#include "standard/source/ui/qt/QtDialogs.h"

extern "C" __attribute__((visibility("default"))) varno::ui::Dialogs*
VarnoStandardUiCreate(int interface_version) {
  if (interface_version != varno::ui::kDialogsInterfaceVersion) return nullptr;
  return varno::ui::NewQtDialogs().release();
}
