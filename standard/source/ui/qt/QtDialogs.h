#ifndef STANDARD_SOURCE_UI_QT_QTDIALOGS_H_
#define STANDARD_SOURCE_UI_QT_QTDIALOGS_H_

#include <memory>

#include "standard/source/ui/Dialogs.h"

namespace varno {
namespace ui {

// The library's dialogs as Qt windows. Creating the object touches nothing
// of Qt; the first dialog or message box makes sure a QApplication exists
// (the host's, or one of our own). Owned by the library, which deletes it
// before it unloads the module; the caller's (user-interface) thread only.
std::unique_ptr<Dialogs> NewQtDialogs();

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_QT_QTDIALOGS_H_
