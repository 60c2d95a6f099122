/*
 * Builds the login dialog by hand at fixed positions and runs it along three paths. A single-shot
 * timer runs NewCode, which has the generator make and render a fresh code and then shows its
 * picture. The login button passes the three typed fields and the generator's current code to
 * form_.Submit, which either accepts the dialog or returns a message to show. SignIn is the
 * LoginForm::Delegate hook that form_ receives at construction; it runs the reviewer's sign-in on
 * a worker thread through RunWhileResponsive. The first code waits for the first show.
 */
#include "tool/source/ui/qt/DlgLogin.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QShowEvent>
#include <QString>
#include <QTimer>
#include <string>
#include <utility>

#include "common/logging/logging.h"
#include "common/qtui/qt_ui.h"
#include "tool/source/tool/Reviewer.h"
#include "tool/source/ui/qt/BackgroundCall.h"

namespace varno {
namespace tool {
namespace {

// The grey of the dialog body, and the lighter grey of the panel that lies under the labels.
const QColor kDialogColour(228, 228, 228);
const QColor kPanelColour(240, 240, 240);

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The layout is kept in dialog units of an 8-point dialog font (4 units are
// one average character width of 6 pixels, 8 units one line of 13 pixels),
// so the proportions stay those of the form's design.
QRect Du(int x, int y, int width, int height) {
  // Each conversion rounds to the nearest pixel: the client Du(0, 0, 206, 104) becomes (206*6+2)/4
  // = 309 by (104*13+4)/8 = 169 pixels.
  auto across = [](int units) { return (units * 6 + 2) / 4; };
  auto down = [](int units) { return (units * 13 + 4) / 8; };
  return QRect(across(x), down(y), across(width), down(height));
}

// Without setAutoFillBackground a child widget would not fill itself with the Window colour, and
// the palette change would not show.
void Paint(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// Labels are right-aligned and drawn on the panel colour so they blend into the panel beneath
// them.
QLabel* Label(QWidget* parent, const char* name, const char* text,
              const QRect& place, const QFont& font) {
  QLabel* label = new QLabel(Q(text), parent);
  label->setObjectName(Q(name));
  label->setGeometry(place);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setFont(font);
  Paint(label, kPanelColour);
  return label;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QRect& place) {
  QLineEdit* edit = new QLineEdit(parent);
  edit->setObjectName(Q(name));
  edit->setGeometry(place);
  return edit;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text,
                    const QRect& place) {
  QPushButton* button = new QPushButton(Q(text), parent);
  button->setObjectName(Q(name));
  button->setGeometry(place);
  // Enter must not press a button, the focused one included.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

}  // namespace

// form_ gets this dialog as its delegate, and the dialog owns the reviewer for its whole life.
CDlgLogin::CDlgLogin(std::unique_ptr<Reviewer> reviewer, QWidget* parent)
    : QDialog(parent), reviewer_(std::move(reviewer)), form_(this) {
  setObjectName(Q("CDlgLogin"));
  setWindowTitle(Q("终端设备申报助手"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);
  // The widgets must exist before the connects below, because those connects use the button
  // pointers.
  BuildWidgets();

  code_timer_ = new QTimer(this);
  code_timer_->setObjectName(Q("codeTimer"));
  // Single-shot, so each start() fires NewCode once; restarting a running timer pushes the timeout
  // back instead of queuing a second one.
  code_timer_->setSingleShot(true);
  connect(code_timer_, &QTimer::timeout, this, [this] { NewCode(); });
  // A second click within the delay restarts the timer: one new code.
  connect(refresh_button_, &QPushButton::clicked, this,
          [this] { code_timer_->start(LoginForm::kRefreshDelayMs); });
  connect(login_button_, &QPushButton::clicked, this, [this] { OnLogin(); });
  // Cancel closes the dialog with Rejected, and the reviewer stays unsigned.
  connect(cancel_button_, &QPushButton::clicked, this, [this] { reject(); });
}

CDlgLogin::~CDlgLogin() = default;

void CDlgLogin::BuildWidgets() {
  setFont(comm::qtui::PointFont("MS Shell Dlg", 9));
  const QRect client = Du(0, 0, 206, 104);
  setFixedSize(client.size());
  Paint(this, kDialogColour);

  QLabel* panel = new QLabel(this);
  panel->setObjectName(Q("panel"));
  panel->setGeometry(Du(7, 9, 192, 69));
  Paint(panel, kPanelColour);

  // All three labels share this bold 15-pixel font; the buttons and edits keep the dialog font set
  // above.
  QFont label_font(Q("宋体"));
  label_font.setPixelSize(15);
  label_font.setBold(true);
  Label(this, "userLabel", "用户名", Du(12, 19, 38, 12), label_font);
  Label(this, "passwordLabel", "密码", Du(18, 38, 30, 12), label_font);
  Label(this, "codeLabel", "验证码", Du(11, 59, 40, 12), label_font);

  user_edit_ = Edit(this, "userEdit", Du(54, 15, 134, 14));
  password_edit_ = Edit(this, "passwordEdit", Du(54, 36, 133, 14));
  password_edit_->setEchoMode(QLineEdit::Password);
  code_edit_ = Edit(this, "codeEdit", Du(54, 57, 48, 14));

  picture_ = new QLabel(this);
  picture_->setObjectName(Q("verifyImage"));
  picture_->setGeometry(Du(107, 57, 44, 14));
  picture_->setScaledContents(true);  // the whole picture fills the frame

  refresh_button_ = Button(this, "refreshButton", "刷新", Du(157, 57, 29, 14));
  login_button_ = Button(this, "loginButton", "登录", Du(93, 84, 50, 14));
  cancel_button_ = Button(this, "cancelButton", "取消", Du(149, 84, 50, 14));

  // Tab goes down the form and then along the buttons, and focus starts on the user name.
  setTabOrder(user_edit_, password_edit_);
  setTabOrder(password_edit_, code_edit_);
  setTabOrder(code_edit_, refresh_button_);
  setTabOrder(refresh_button_, login_button_);
  setTabOrder(login_button_, cancel_button_);
  user_edit_->setFocus();
}

void CDlgLogin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // showEvent runs on every show; the flag makes only the first show schedule the first code.
  if (opened_) return;
  opened_ = true;
  code_timer_->start(LoginForm::kFirstCodeDelayMs);
}

void CDlgLogin::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      // Accepting the event stops QDialog's own handling, which would reject on Escape.
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void CDlgLogin::NewCode() {
  const std::u16string code = generator_.Generate();
  // The picture is redrawn only when Render reports success; otherwise the previous picture, and
  // the code shown in it, stays.
  if (generator_.Render(code, this)) DrawVerifyImage();
}

void CDlgLogin::DrawVerifyImage() {
  // Shown from memory: a folder nobody lets this user write must not leave
  // the operator without a code to type.
  const QImage image = generator_.GetPicture();
  // A null image leaves the last picture in place.
  if (image.isNull()) return;
  picture_->setPixmap(QPixmap::fromImage(image));
  const std::string& problem = generator_.GetWriteProblem();
  // told_unwritten_ keeps the warning to one line per dialog, however many codes follow.
  if (!problem.empty() && !told_unwritten_) {
    told_unwritten_ = true;
    LOG(WARNING) << "the verify-code picture is shown but written nowhere: "
                 << problem;
  }
}

void CDlgLogin::OnLogin() {
  std::u16string message;
  // The generator's current code goes along with the operator's typing, so a refresh that has not
  // fired yet still checks against the code on screen.
  if (form_.Submit(user_edit_->text().toStdU16String(),
                   password_edit_->text().toStdU16String(),
                   code_edit_->text().toStdU16String(), generator_.GetCode(),
                   &message)) {
    accept();
    return;
  }
  comm::qtui::ShowMessage(this, QString::fromStdU16String(message),
                          Q("申报程序提示"));
}

bool CDlgLogin::SignIn(const std::u16string& user,
                       const std::u16string& password, std::u16string* error) {
  // signed_in and error are written on the worker thread and read only after RunWhileResponsive
  // has joined that thread. The dialog stays disabled while the sign-in runs.
  bool signed_in = false;
  RunWhileResponsive(
      this, [&] { signed_in = reviewer_->SignIn(user, password, error); });
  return signed_in;
}

}  // namespace tool
}  // namespace varno
