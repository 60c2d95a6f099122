#include "standard/source/ui/qt/DialogLook.h"

#include <QDialog>
#include <QPushButton>

#include "common/qtui/qt_ui.h"

namespace varno {
namespace ui {

void PrepareDialog(QDialog* dialog, const QString& title) {
  dialog->setWindowTitle(title);
  dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  dialog->setFont(comm::qtui::PointFont(QStringLiteral("宋体"), 10));
}

QPushButton* DialogButton(QDialog* dialog, const QString& text,
                          const char* name) {
  auto* button = new QPushButton(text, dialog);
  button->setObjectName(name);
  button->setMinimumWidth(kWideButtonWidth);
  return button;
}

}  // namespace ui
}  // namespace varno
