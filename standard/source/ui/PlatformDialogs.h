#ifndef STANDARD_SOURCE_UI_PLATFORMDIALOGS_H_
#define STANDARD_SOURCE_UI_PLATFORMDIALOGS_H_

#include <memory>

#include "standard/source/ui/Dialogs.h"

namespace varno {
namespace ui {

// The dialogs of this system, never null, made on the first need. On Linux
// the dialog program "varno-dialogs" beside the library shows them; on
// Windows the UI module beside the library, or, when it cannot be loaded, a
// stand-in that logs message boxes and fails dialogs with the reason.
std::unique_ptr<Dialogs> NewPlatformDialogs();

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_PLATFORMDIALOGS_H_
