/*
 * The user-name, password and verify-code panel of the login dialog. A single-shot timer produces
 * each verify code. The first fires after kFirstCodeDelayMs, and "刷新" restarts it with
 * kRefreshDelayMs. When it fires, OnCodeTimer has NamePasswordForm take a new code and copies back
 * all four field texts, so the form's state replaces what is on screen. Keys, login and password
 * change each ask the form first and reach the Delegate only when the form allows.
 */
#include "standard/source/ui/qt/DlgNamePassword.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QVBoxLayout>

#include "common/qtui/qt_ui.h"
#include "standard/source/ui/Dialogs.h"
#include "standard/source/ui/qt/DialogLook.h"

namespace varno {
namespace ui {

// `ssc_city` goes to the form, which decides in MayModifyPassword whether "修改密码" may go ahead.
CDlgNamePassword::CDlgNamePassword(const std::string& ssc_city, QWidget* parent)
    : QWidget(parent), form_(ssc_city) {
  setObjectName("namePasswordPanel");

  auto* user_label = new QLabel(QStringLiteral("用户名："), this);
  auto* password_label = new QLabel(QStringLiteral("密码："), this);
  auto* code_label = new QLabel(QStringLiteral("验证码:"), this);

  // The panel's fields: user_, password_ and typed_code_ are for input. code_ is read-only and
  // shows the code the operator must copy into typed_code_.
  user_ = new QLineEdit(this);
  user_->setObjectName("userEdit");
  password_ = new QLineEdit(this);
  password_->setObjectName("passwordEdit");
  password_->setEchoMode(QLineEdit::Password);
  typed_code_ = new QLineEdit(this);
  typed_code_->setObjectName("verifyCodeEdit");
  code_ = new QLineEdit(this);
  code_->setObjectName("codeDisplay");
  code_->setReadOnly(true);
  code_->setFont(comm::qtui::PointFont(QStringLiteral("宋体"), 10));
  code_->setAlignment(Qt::AlignCenter);
  code_->setFixedWidth(kCodeFieldWidth);

  // The three buttons. Their clicks are connected below, after the timer exists.
  auto* refresh = new QPushButton(QStringLiteral("刷新"), this);
  refresh->setObjectName("refreshButton");
  auto* login = new QPushButton(QStringLiteral("登录"), this);
  login->setObjectName("loginButton");
  auto* modify = new QPushButton(QStringLiteral("修改密码"), this);
  modify->setObjectName("modifyPasswordButton");
  modify->setFlat(true);
  // The panel decides what Enter does; no button takes it as the default.
  for (QPushButton* button : {refresh, login, modify}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  login->setMinimumWidth(kWideButtonWidth);

  // Labels sit in column 0. The user and password fields span columns 1 to 3, and the code row
  // splits into the typed field, the code display and "刷新". Only column 1 stretches.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(12);
  const Qt::Alignment label_alignment = Qt::AlignRight | Qt::AlignVCenter;
  grid->addWidget(user_label, 0, 0, label_alignment);
  grid->addWidget(user_, 0, 1, 1, 3);
  grid->addWidget(password_label, 1, 0, label_alignment);
  grid->addWidget(password_, 1, 1, 1, 3);
  grid->addWidget(code_label, 2, 0, label_alignment);
  grid->addWidget(typed_code_, 2, 1);
  grid->addWidget(code_, 2, 2);
  grid->addWidget(refresh, 2, 3);
  grid->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(login);
  buttons->addWidget(modify);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->addLayout(grid);
  layout->addSpacing(8);
  layout->addLayout(buttons);

  // The tab order the operator fills the form in; the code to copy comes
  // right after the field it is copied into.
  setTabOrder(user_, password_);
  setTabOrder(password_, typed_code_);
  setTabOrder(typed_code_, code_);
  setTabOrder(code_, login);
  setTabOrder(login, refresh);
  setTabOrder(refresh, modify);

  // Single-shot, so each start gives at most one new code. PreciseTimer keeps the delay close to
  // the requested milliseconds.
  code_timer_ = new QTimer(this);
  code_timer_->setObjectName("codeTimer");
  code_timer_->setSingleShot(true);
  code_timer_->setTimerType(Qt::PreciseTimer);
  // The lambdas are connected with `this` as context, so they are disconnected when the panel is
  // destroyed.
  connect(code_timer_, &QTimer::timeout, this, [this] { OnCodeTimer(); });
  // Pressed again before it fired, the timer starts over: one new code.
  connect(refresh, &QPushButton::clicked, this,
          [this] { code_timer_->start(NamePasswordForm::kRefreshDelayMs); });
  connect(login, &QPushButton::clicked, this, [this] { Login(); });
  connect(modify, &QPushButton::clicked, this, [this] { ModifyPassword(); });
  // Started at the end of construction. Until it fires, code_ is empty.
  code_timer_->start(NamePasswordForm::kFirstCodeDelayMs);
}

CDlgNamePassword::~CDlgNamePassword() = default;

// Enter on the main keyboard and on the keypad both count as kEnter. Escape is kEscape, and every
// other key is kOther.
void CDlgNamePassword::keyPressEvent(QKeyEvent* event) {
  NamePasswordForm::Key key = NamePasswordForm::Key::kOther;
  if (event->key() == Qt::Key_Escape) key = NamePasswordForm::Key::kEscape;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    key = NamePasswordForm::Key::kEnter;
  }
  // The form chooses the action from the key and the focused field, e.g. Enter in the password
  // field may log in while Enter elsewhere is passed on.
  switch (NamePasswordForm::OnKey(key, FocusedField())) {
    // QWidget's default handler ignores the event, so it propagates to the login dialog, where
    // QDialog can act on it.
    case NamePasswordForm::KeyAction::kPass:
      QWidget::keyPressEvent(event);
      return;
    // Accepting stops propagation, so the dialog never sees the key, e.g. an Escape that would
    // otherwise close it.
    case NamePasswordForm::KeyAction::kSwallow:
      event->accept();
      return;
    case NamePasswordForm::KeyAction::kLogin:
      event->accept();
      Login();
      return;
  }
}

// focusWidget() names the child that last took focus in this panel. The code display and the
// buttons count as kOther.
NamePasswordForm::Field CDlgNamePassword::FocusedField() const {
  const QWidget* focused = focusWidget();
  if (focused == user_) return NamePasswordForm::Field::kUserName;
  if (focused == password_) return NamePasswordForm::Field::kPassword;
  if (focused == typed_code_) return NamePasswordForm::Field::kVerifyCode;
  return NamePasswordForm::Field::kOther;
}

// The generator's code goes through the form first, and all four fields are then reset from the
// form's state, not just code_.
void CDlgNamePassword::OnCodeTimer() {
  form_.ShowCode(generator_.Generate());
  // code and typed_code are UTF-16 in the form, so they use the u16 conversions; user and password
  // are UTF-8.
  code_->setText(QString::fromStdU16String(form_.code()));
  user_->setText(QString::fromStdString(form_.user()));
  password_->setText(QString::fromStdString(form_.password()));
  typed_code_->setText(QString::fromStdU16String(form_.typed_code()));
  user_->setFocus();
}

// ReadForLogin takes the three typed texts and decides whether login may go ahead. On refusal it
// writes a message, which is shown here, and the delegate is never called.
void CDlgNamePassword::Login() {
  std::string message;
  if (!form_.ReadForLogin(user_->text().toStdString(),
                          password_->text().toStdString(),
                          typed_code_->text().toStdU16String(), &message)) {
    comm::qtui::ShowMessage(this, QString::fromStdString(message),
                            QString::fromUtf8(kMessageCaption));
    return;
  }
  // With no delegate, a valid login does nothing.
  if (delegate_ == nullptr) return;
  std::string error;
  // The values are taken from the form after ReadForLogin, not from the widgets. The return value
  // and `error` are dropped here because the login dialog shows its own error.
  delegate_->OnLogin(form_.user(), form_.password(), std::string(), &error);
}

// The form's refusal message is shown, and the delegate is not called.
void CDlgNamePassword::ModifyPassword() {
  std::string message;
  if (!form_.MayModifyPassword(&message)) {
    comm::qtui::ShowMessage(this, QString::fromStdString(message),
                            QString::fromUtf8(kMessageCaption));
    return;
  }
  if (delegate_ != nullptr) delegate_->OnModifyPassword();
}

}  // namespace ui
}  // namespace varno
