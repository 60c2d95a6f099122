/*
 * Hosts the password panel and the camera panel in one QStackedWidget and routes each panel's
 * delegate calls to the AuthDelegate. LoginDialogForm makes the decisions: which panel shows
 * first, whether the switch buttons show, when capture runs and what each authentication result
 * leads to. The dialog only carries out those outcomes: accept, show the error, or keep going.
 * Capture is stopped in done() and again in the destructor, so every way out of the dialog leaves
 * the camera off. An opening notice, when the form has one, is queued from showEvent so that it
 * appears over the visible dialog.
 */
#include "standard/source/ui/qt/DlgLogin.h"

#include <QColor>
#include <QHBoxLayout>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "common/qtui/qt_ui.h"
#include "standard/source/ui/Dialogs.h"
#include "standard/source/ui/qt/DialogLook.h"

namespace varno {
namespace ui {
namespace {

// Gives the switch buttons 24 x 24 icons.
constexpr int kSwitchIconSize = 24;

}  // namespace

// `auth` is dereferenced in OnLogin and OnFaceImage without a null check, so it must be non-null;
// QtDialogs::ShowLogin refuses a null delegate before it gets here.
CDlgLogin::CDlgLogin(const LoginOptions& options, AuthDelegate* auth,
                     QWidget* parent, std::unique_ptr<CameraInterface> camera)
    : QDialog(parent), form_(options), auth_(auth) {
  setObjectName("loginDialog");
  PrepareDialog(this, QString::fromStdString(form_.Title()));
  QPalette background = palette();
  background.setColor(QPalette::Window, QColor(228, 228, 228));
  setPalette(background);
  setAutoFillBackground(true);

  // Both panels report to this dialog through their Delegate interfaces. The camera panel's own
  // buttons are hidden, so its results reach the dialog only through OnFaceImage.
  password_panel_ = new CDlgNamePassword(options.ssc_city, this);
  password_panel_->SetDelegate(this);
  camera_panel_ = new CDlgCamera(this, std::move(camera));
  camera_panel_->SetDelegate(this);
  camera_panel_->HideButtons();

  // Both panels in the same place; one shows at a time.
  panels_ = new QStackedWidget(this);
  panels_->setObjectName("panelPlace");
  panels_->addWidget(password_panel_);
  panels_->addWidget(camera_panel_);

  // The switch buttons' handlers stay wired whether or not they show.
  password_switch_ = new QPushButton(QStringLiteral("密码登录"), this);
  password_switch_->setObjectName("passwordSwitchButton");
  password_switch_->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
  face_switch_ = new QPushButton(QStringLiteral("人脸登录"), this);
  face_switch_->setObjectName("faceSwitchButton");
  face_switch_->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
  // The buttons are visible only when LoginDialogForm::kSwitchesShown allows it. autoDefault is
  // off so that Enter never presses them.
  for (QPushButton* button : {password_switch_, face_switch_}) {
    button->setIconSize(QSize(kSwitchIconSize, kSwitchIconSize));
    button->setAutoDefault(false);
    button->setVisible(LoginDialogForm::kSwitchesShown);
  }
  connect(password_switch_, &QPushButton::clicked, this,
          [this] { ShowPanel(kPasswordPanel); });
  connect(face_switch_, &QPushButton::clicked, this,
          [this] { ShowPanel(kFacePanel); });

  auto* switches = new QHBoxLayout;
  switches->addWidget(password_switch_);
  switches->addWidget(face_switch_);
  switches->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panels_);
  layout->addLayout(switches);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Runs after the stack holds both panels, because ShowPanel needs them to select one and to
  // start or stop capture.
  ShowPanel(LoginDialogForm::kFirstPanel);
}

// Also stops capture when the dialog is destroyed without going through done().
CDlgLogin::~CDlgLogin() { camera_panel_->StopCapture(); }

// Any panel other than kFacePanel selects the password panel.
void CDlgLogin::ShowPanel(Panel panel) {
  if (panel == kFacePanel) {
    panels_->setCurrentWidget(camera_panel_);
  } else {
    panels_->setCurrentWidget(password_panel_);
  }
  // Capture follows the form's rule, not the visible panel alone, so switching away from the face
  // panel also stops the camera.
  if (LoginDialogForm::CapturesWith(panel)) {
    camera_panel_->StartCapture();
  } else {
    camera_panel_->StopCapture();
  }
}

// The password panel only calls this after the fields are filled and the verify code matches.
// `error` comes from that panel and is filled in by the AuthDelegate.
bool CDlgLogin::OnLogin(const std::string& user, const std::string& password,
                        const std::string& extra, std::string* error) {
  const bool ok = auth_->Password(user, password, extra, error);
  const LoginDialogForm::Outcome outcome = LoginDialogForm::AfterPassword(ok);
  // The capture is stopped before any message box opens, whenever the outcome calls for it.
  if (LoginDialogForm::StopsCapture(outcome)) camera_panel_->StopCapture();
  // On refusal the message is shown here and the dialog stays open, because the panel ignores the
  // return value.
  if (outcome != LoginDialogForm::Outcome::kAccept) {
    ShowError(*error);
    return false;
  }
  accept();
  return true;
}

// Unlike the auth_ dereferences in the login and face paths, this one checks for null.
void CDlgLogin::OnModifyPassword() {
  if (auth_ != nullptr) auth_->ModifyPassword();
}

// `image` comes from the camera panel; `auth_code` is filled by the delegate, and the form judges
// it together with `ok`.
bool CDlgLogin::OnFaceImage(const std::string& image, std::string* error) {
  std::string auth_code;
  const bool ok = auth_->Face(image, &auth_code, error);
  const LoginDialogForm::Outcome outcome =
      LoginDialogForm::AfterFace(ok, auth_code);
  if (LoginDialogForm::StopsCapture(outcome)) camera_panel_->StopCapture();
  switch (outcome) {
    case LoginDialogForm::Outcome::kAccept:
      accept();
      return true;
    case LoginDialogForm::Outcome::kShowError:
      ShowError(*error);
      return false;
    // kKeepGoing shows nothing and returns false, so the dialog stays open.
    case LoginDialogForm::Outcome::kKeepGoing:
      break;
  }
  return false;
}

// accept(), reject(), the close box and Escape all end here, so the camera stops however the
// dialog closes.
void CDlgLogin::done(int result) {
  // However the dialog ends, the camera stops first.
  camera_panel_->StopCapture();
  QDialog::done(result);
}

void CDlgLogin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  std::string notice;
  // The notice is captured by value because the local goes out of scope before the zero-delay
  // timer fires. The timer runs the message box from the event loop after the show has been
  // processed.
  if (!form_.TakeOpeningNotice(&notice)) return;
  // Over the dialog once it is on the screen.
  QTimer::singleShot(0, this, [this, notice] {
    comm::qtui::ShowMessage(this, QString::fromStdString(notice),
                            QString::fromUtf8(kMessageCaption));
  });
}

// All errors of this dialog use the library's shared caption.
void CDlgLogin::ShowError(const std::string& text) {
  comm::qtui::ShowMessage(this, QString::fromStdString(text),
                          QString::fromUtf8(kMessageCaption));
}

}  // namespace ui
}  // namespace varno
