#ifndef CERTIFICATE_SOURCE_UI_PLATFORMDIALOGS_H_
#define CERTIFICATE_SOURCE_UI_PLATFORMDIALOGS_H_

#include <memory>

#include "certificate/source/ui/Dialogs.h"

namespace qem {
namespace ui {

// The code dialog of this system, never null, made on the first need. On
// Linux the dialog program "varno-dialogs" beside the library shows it; on
// Windows the UI module beside the library, or, when it cannot be loaded, a
// stand-in whose dialog fails with the reason.
std::unique_ptr<Dialogs> NewPlatformDialogs();

}  // namespace ui
}  // namespace qem

#endif  // CERTIFICATE_SOURCE_UI_PLATFORMDIALOGS_H_
