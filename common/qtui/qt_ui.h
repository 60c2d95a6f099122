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
// `caption`. `text` is shown as plain text, never as markup, and cut to what
// lays out at once (comm::ui::CutForDisplay). Returns when the operator
// closes it.
void ShowMessage(QWidget* parent, const QString& text, const QString& caption);

// Qt's own warnings and fatal errors go to `sink` instead of standard error,
// from whatever thread Qt reports them on. A fatal one (no platform plugin
// could be started, for one) would abort the process; once `sink` has it,
// the process ends with `fatal_exit_status` instead, without a core dump.
// Call before the QApplication is made; lasts for the rest of the process.
using QtMessageSink = std::function<void(bool fatal, const std::string& text)>;
void RouteQtMessages(QtMessageSink sink, int fatal_exit_status);

// Tests answer message boxes here instead of on the screen: while a hook is
// set, ShowMessage calls it and returns at once. An empty hook restores the
// boxes; returns the hook it replaces.
using MessageHook =
    std::function<void(const QString& text, const QString& caption)>;
MessageHook SetMessageHookForTesting(MessageHook hook);

}  // namespace qtui
}  // namespace comm

#endif  // COMMON_QTUI_QT_UI_H_
