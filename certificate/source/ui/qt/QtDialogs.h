#ifndef CERTIFICATE_SOURCE_UI_QT_QTDIALOGS_H_
#define CERTIFICATE_SOURCE_UI_QT_QTDIALOGS_H_

#include <memory>

#include "certificate/source/ui/Dialogs.h"

namespace qem {
namespace ui {

// The certificate code dialog as a Qt window. Creating the object touches
// nothing of Qt; the dialog makes sure a QApplication exists. The thread
// that owns the windows only.
std::unique_ptr<Dialogs> NewQtDialogs();

}  // namespace ui
}  // namespace qem

#endif  // CERTIFICATE_SOURCE_UI_QT_QTDIALOGS_H_
