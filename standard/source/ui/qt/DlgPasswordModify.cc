/*
 * The password-change dialog. It builds four fields, the user field prefilled from
 * PasswordModifyForm, and a button row. On "确定", Confirm copies the field texts into a Fields
 * value and passes it to PasswordModifyForm::Submit. The form, which holds the delegate, checks
 * the fields and sends the change. The message the form writes is shown whatever the result, and
 * the dialog ends with OK only when Submit returns kChanged.
 */
#include "standard/source/ui/qt/DlgPasswordModify.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/qtui/qt_ui.h"
#include "standard/source/ui/Dialogs.h"
#include "standard/source/ui/qt/DialogLook.h"

namespace varno {
namespace ui {
namespace {

// The minimum width of each of the four fields.
constexpr int kFieldWidth = 200;

// Creates a named QLineEdit owned by `parent`. `password` true hides the typed text.
QLineEdit* Field(QWidget* parent, const char* name, bool password) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMinimumWidth(kFieldWidth);
  if (password) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

}  // namespace

DlgPasswordModify::DlgPasswordModify(Delegate* delegate,
                                     const std::string& user, QWidget* parent)
    : QDialog(parent), form_(user, delegate) {
  setObjectName("passwordModifyDialog");
  PrepareDialog(this, QStringLiteral("用户密码修改"));

  user_ = Field(this, "userEdit", false);
  // The initial text comes from the form, not straight from `user`.
  user_->setText(QString::fromStdString(form_.fields().user));
  old_password_ = Field(this, "oldPasswordEdit", true);
  new_password_ = Field(this, "newPasswordEdit", true);
  new_again_ = Field(this, "newAgainEdit", true);

  auto* fields = new QFormLayout;
  fields->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  fields->setHorizontalSpacing(8);
  fields->setVerticalSpacing(12);
  fields->addRow(QStringLiteral("用户名："), user_);
  fields->addRow(QStringLiteral("输入旧密码："), old_password_);
  fields->addRow(QStringLiteral("输入新密码："), new_password_);
  fields->addRow(QStringLiteral("再次输入新密码："), new_again_);

  QHBoxLayout* buttons = ButtonRow(
      this, {QStringLiteral("确定"), "okButton", [this] { Confirm(); }},
      {QStringLiteral("取消"), "cancelButton", [this] { reject(); }});

  // The fields sit above the buttons with 12 px between them. SetFixedSize stops the operator
  // resizing the dialog.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 24, 28, 18);
  layout->addLayout(fields);
  layout->addSpacing(12);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // A user name brought by the service only needs the passwords.
  if (user_->text().isEmpty()) {
    user_->setFocus();
  } else {
    old_password_->setFocus();
  }
}

DlgPasswordModify::~DlgPasswordModify() = default;

void DlgPasswordModify::Confirm() {
  // Each field is converted to UTF-8 before it goes to the form.
  PasswordModifyForm::Fields typed;
  typed.user = user_->text().toStdString();
  typed.old_password = old_password_->text().toStdString();
  typed.new_password = new_password_->text().toStdString();
  typed.new_again = new_again_->text().toStdString();
  std::string message;
  const PasswordModifyForm::Result result = form_.Submit(typed, &message);
  // Shown for success and failure alike, before the dialog is accepted, so the operator sees the
  // result while the dialog is still up.
  comm::qtui::ShowMessage(this, QString::fromStdString(message),
                          QString::fromUtf8(kMessageCaption));
  // Any other result keeps the dialog open with its fields as typed.
  if (result == PasswordModifyForm::Result::kChanged) accept();
}

}  // namespace ui
}  // namespace varno
