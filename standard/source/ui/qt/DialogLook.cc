/*
 * Builds the pieces the library's Qt dialogs share: title and font, named buttons with a common
 * minimum width, and a centred pair of closing buttons wired to their actions.
 */
#include "standard/source/ui/qt/DialogLook.h"

#include <QDialog>
#include <QHBoxLayout>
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

QHBoxLayout* ButtonRow(QDialog* dialog, const DialogChoice& primary,
                       const DialogChoice& secondary) {
  QPushButton* first = DialogButton(dialog, primary.text, primary.name);
  first->setDefault(true);
  QPushButton* second = DialogButton(dialog, secondary.text, secondary.name);
  // Without this, the second button would become the default while it has focus, and Enter would
  // press it.
  second->setAutoDefault(false);
  // The dialog is the connection's context, so chosen stops being called once the dialog is
  // destroyed.
  QObject::connect(first, &QPushButton::clicked, dialog, primary.chosen);
  QObject::connect(second, &QPushButton::clicked, dialog, secondary.chosen);
  // Returned without a parent; the caller adds it to the dialog's layout, which then owns it.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(first);
  row->addWidget(second);
  row->addStretch(1);
  return row;
}

}  // namespace ui
}  // namespace varno
