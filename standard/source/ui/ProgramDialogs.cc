// The dialogs on Linux: shown by the dialog program beside the library.

#include <glog/logging.h>

#include <memory>
#include <string>

#include "common/ui/dialog_program.h"
#include "standard/source/ui/PlatformDialogs.h"
#include "standard/source/ui/RemoteDialogs.h"

namespace varno {
namespace ui {

std::unique_ptr<Dialogs> NewPlatformDialogs() {
  return NewRemoteDialogs(std::make_unique<comm::ui::DialogProgram>(
      comm::ui::DialogProgram::BesideThisModule(),
      [](const std::string& line) { LOG(WARNING) << line; }));
}

}  // namespace ui
}  // namespace varno
