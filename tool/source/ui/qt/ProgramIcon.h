#ifndef TOOL_SOURCE_UI_QT_PROGRAMICON_H_
#define TOOL_SOURCE_UI_QT_PROGRAMICON_H_

#include <QIcon>

namespace varno {
namespace tool {

// The icon of varnoTool's windows: a terminal screen with a check mark, in
// the sizes a title bar and a task bar ask for. Needs the QApplication.
QIcon ProgramIcon();

}  // namespace tool
}  // namespace varno

#endif  // TOOL_SOURCE_UI_QT_PROGRAMICON_H_
