// The code dialog on Linux: shown by the dialog program beside the library.
// The library writes no log; what went wrong travels in the error text.

#include <memory>

#include "certificate/source/ui/PlatformDialogs.h"
#include "certificate/source/ui/RemoteDialogs.h"
#include "common/ui/dialog_program.h"

namespace qem {
namespace ui {

std::unique_ptr<Dialogs> NewPlatformDialogs() {
  return NewRemoteDialogs(std::make_unique<comm::ui::DialogProgram>(
      comm::ui::DialogProgram::BesideThisModule(),
      comm::ui::DialogProgram::Log()));
}

}  // namespace ui
}  // namespace qem
