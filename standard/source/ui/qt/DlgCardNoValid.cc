/*
 * Asks the operator to type a card number and accepts only what the form approves. The constructor
 * builds the label, field and button row and focuses the field. Confirm hands the typed text to
 * CardNoValidForm::Accept: on approval the dialog ends with OK, otherwise the form's message is
 * shown and the dialog stays open for another try.
 */
#include "standard/source/ui/qt/DlgCardNoValid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/qtui/qt_ui.h"
#include "standard/source/ui/Dialogs.h"
#include "standard/source/ui/qt/DialogLook.h"

namespace varno {
namespace ui {

CDlgCardNoValid::CDlgCardNoValid(const std::string& expected, QWidget* parent)
    : QDialog(parent), form_(expected) {
  setObjectName("cardNoValidDialog");
  PrepareDialog(this, QStringLiteral("请输入卡号进行校验:"));

  auto* label = new QLabel(QStringLiteral("请输入卡号："), this);
  card_no_ = new QLineEdit(this);
  card_no_->setObjectName("cardNoEdit");
  card_no_->setMinimumWidth(220);

  auto* field = new QHBoxLayout;
  field->addWidget(label);
  field->addWidget(card_no_, 1);
  // "确定" goes through Confirm so the form can refuse, while "取消" calls reject() directly and so
  // ends with cancel without checking anything.
  QHBoxLayout* buttons = ButtonRow(
      this, {QStringLiteral("确定"), "okButton", [this] { Confirm(); }},
      {QStringLiteral("取消"), "cancelButton", [this] { reject(); }});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 24, 28, 18);
  layout->addLayout(field);
  layout->addSpacing(16);
  layout->addLayout(buttons);
  // SetFixedSize keeps the dialog at the size its layout asks for, so the operator cannot resize
  // it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Called last, once the field is in the layout, so the operator can type straight away.
  card_no_->setFocus();
}

CDlgCardNoValid::~CDlgCardNoValid() = default;

void CDlgCardNoValid::Confirm() {
  std::string message;
  // The QString is converted to a UTF-8 std::string, which matches the UTF-8 expected value given
  // to the form.
  if (form_.Accept(card_no_->text().toStdString(), &message)) {
    accept();
    return;
  }
  // Reached only on refusal; the dialog stays open, so the operator can correct the number or
  // cancel.
  comm::qtui::ShowMessage(this, QString::fromStdString(message),
                          QString::fromUtf8(kMessageCaption));
}

}  // namespace ui
}  // namespace varno
