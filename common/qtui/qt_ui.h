#ifndef COMMON_QTUI_QT_UI_H_
#define COMMON_QTUI_QT_UI_H_

#include <QFont>
#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace comm {
namespace qtui {

// Makes sure a QApplication exists before the first widget: a Qt host keeps
// its own, otherwise one is created and kept for the rest of the process (Qt
// cannot be started twice). Also teaches Qt the Windows font names that the
// dialogs ask for ("宋体", "Arial", "MS Shell Dlg"), so they fall back to
// installed fonts with the same look and full Chinese coverage. False, with
// `reason` set, when the X display named by DISPLAY cannot be reached (Qt
// would end the process) or the host runs a Qt application without widgets.
// User-interface thread only.
bool EnsureApplication(std::string* reason);

// A point font of `family` (a Windows name is fine, see above).
QFont PointFont(const QString& family, int points, int weight = QFont::Normal);

// A modal message box with an OK button over `parent` (may be null), titled
// `caption`. Returns when the operator closes it.
void ShowMessage(QWidget* parent, const QString& text, const QString& caption);

// Tests answer message boxes here instead of on the screen: while a hook is
// set, ShowMessage calls it and returns at once. An empty hook restores the
// boxes; returns the hook it replaces.
using MessageHook =
    std::function<void(const QString& text, const QString& caption)>;
MessageHook SetMessageHookForTesting(MessageHook hook);

}  // namespace qtui
}  // namespace comm

#endif  // COMMON_QTUI_QT_UI_H_
