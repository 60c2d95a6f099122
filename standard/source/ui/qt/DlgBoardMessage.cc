/*
 * Builds the bulletin dialog and records which closing button ended it, so that choice() can map
 * the ending to a BulletinChoice once the dialog has ended.
 */
#include "standard/source/ui/qt/DlgBoardMessage.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "standard/source/ui/qt/DialogLook.h"

namespace varno {
namespace ui {

CDlgBoardMessage::CDlgBoardMessage(const std::string& text, QWidget* parent)
    : QDialog(parent) {
  setObjectName("boardMessageDialog");
  PrepareDialog(this, QString::fromUtf8(BoardMessageForm::kTitle));

  auto* board = new QPlainTextEdit(this);
  board->setObjectName("bulletinText");
  board->setReadOnly(true);
  // The text is read as UTF-8.
  board->setPlainText(QString::fromStdString(text));
  board->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  board->setFrameShape(QFrame::StyledPanel);
  board->setMinimumSize(420, 220);

  QHBoxLayout* buttons =
      ButtonRow(this,
                {QStringLiteral("不再提示"), "doNotRemindButton",
                 [this] {
                   // Set before accept so that the choice is in place when the dialog ends; this
                   // button accepts, and "关闭" rejects.
                   ending_ = BoardMessageForm::Ending::kDoNotRemindButton;
                   accept();
                 }},
                {QStringLiteral("关闭"), "closeButton", [this] {
                   ending_ = BoardMessageForm::Ending::kCloseButton;
                   reject();
                 }});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 14);
  layout->addWidget(board, 1);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  // Gives focus to the "不再提示" button that ButtonRow made, found by its object name.
  findChild<QPushButton*>("doNotRemindButton")->setFocus();
}

CDlgBoardMessage::~CDlgBoardMessage() = default;

}  // namespace ui
}  // namespace varno
