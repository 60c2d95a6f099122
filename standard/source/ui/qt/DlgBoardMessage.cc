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
  board->setPlainText(QString::fromStdString(text));
  board->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  board->setFrameShape(QFrame::StyledPanel);
  board->setMinimumSize(420, 220);

  QPushButton* remind =
      DialogButton(this, QStringLiteral("不再提示"), "doNotRemindButton");
  remind->setDefault(true);
  QPushButton* close =
      DialogButton(this, QStringLiteral("关闭"), "closeButton");
  close->setAutoDefault(false);
  connect(remind, &QPushButton::clicked, this, [this] {
    ending_ = BoardMessageForm::Ending::kDoNotRemindButton;
    accept();
  });
  connect(close, &QPushButton::clicked, this, [this] {
    ending_ = BoardMessageForm::Ending::kCloseButton;
    reject();
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(remind);
  buttons->addWidget(close);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 14);
  layout->addWidget(board, 1);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  remind->setFocus();
}

CDlgBoardMessage::~CDlgBoardMessage() = default;

}  // namespace ui
}  // namespace varno
