// varnoTool: declares one terminal device of the site to the service. The
// whole run is one start-up routine: a single copy per user, the log, the
// operator's login, the review-status query and the declaration dialog.

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QString>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include <string>

#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/configured/configured.h"
#include "common/logging/logging.h"
#include "common/platform/instance_lock.h"
#include "common/qtui/qt_ui.h"
#include "common/ui/display.h"
#include "tool/source/tool/CodeDictionary.h"
#include "tool/source/tool/Reviewer.h"
#include "tool/source/tool/WorkstationInfo.h"
#include "tool/source/ui/qt/BackgroundCall.h"
#include "tool/source/ui/qt/DlgLogin.h"
#include "tool/source/ui/qt/ProgramIcon.h"
#include "tool/source/ui/qt/VarnoToolDlg.h"

namespace varno {
namespace tool {
namespace {

constexpr char kMutexName[] = "QEM_VARNO_TOOL_MUTEXT";
// The exit status when no window can be shown here.
constexpr int kNoWindows = 3;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Shown between the login and the declaration dialog, while the workstation
// is read and the service asked: both can take seconds, and without a window
// the operator would see nothing happen.
class BusyNote : public QFrame {
 public:
  BusyNote() : QFrame(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(Q("busyNote"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    // The note is disabled while the work runs; its colours are set for
    // every state, so it does not look greyed out.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    palette.setColor(QPalette::WindowText, QColor(160, 160, 160));
    setPalette(palette);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 18, 28, 18);
    auto* text = new QLabel(Q("正在查询终端审核状态，请稍候……"), this);
    text->setFont(comm::qtui::PointFont("宋体", 10));
    QPalette ink = text->palette();
    ink.setColor(QPalette::WindowText, Qt::black);
    text->setPalette(ink);
    layout->addWidget(text);
    setWindowTitle(Q("终端设备申报助手 - 请稍候"));
    adjustSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      move(screen->availableGeometry().center() - rect().center());
    }
  }
};

// The steps after a successful login. Returns when the program may end.
void DeclareAfterLogin(Reviewer* reviewer) {
  BusyNote busy;
  busy.show();
  const WorkstationInfo* info = nullptr;
  // The first access reads the machine, which runs commands.
  RunWhileResponsive(&busy, [&info] { info = &WorkstationInfo::Instance(); });
  const std::string mac = comm::WideToUtf8(info->MacAddress());
  const std::string ip = comm::WideToUtf8(info->IpAddress());
  LOG(INFO)
      << "\n===================mac和ip 地址=================================\n"
      << "MAC地址:" << mac << "\n"
      << "IP地址:" << ip << "\n";
  // Without them the declaration means nothing; the log line says why.
  if (mac.empty() || ip.empty()) return;

  bool allowed = false;
  std::u16string error;
  RunWhileResponsive(&busy,
                     [&] { allowed = reviewer->QueryReviewStatus(&error); });
  busy.hide();
  if (!allowed) {
    comm::qtui::ShowMessage(nullptr, QString::fromStdU16String(error),
                            Q("申报程序提示"));
    return;
  }
  CVarnoToolDlg dialog(reviewer);
  dialog.exec();
}

int Run() {
  // Held until the process ends; the system drops it with the process.
  comm::platform::InstanceLock lock;
  std::string lock_error;
  const comm::platform::InstanceLock::Result held =
      lock.Acquire(kMutexName, &lock_error);
  // Another copy runs: end without a word. A lock that cannot be made at all
  // does not stop the program.
  if (held == comm::platform::InstanceLock::Result::kHeldElsewhere) return 0;

  // The tool's settings are read here and handed to whatever needs them.
  const comm::config::ManagerConfig& config =
      comm::config::ManagerConfig::Instance();
  comm::SetUpLogging("varno_tool", comm::ConfiguredLogSettings(config));
  if (held == comm::platform::InstanceLock::Result::kFailed) {
    LOG(ERROR) << "single-instance lock unavailable: " << lock_error;
  }
  // Qt's own complaints go to the log; one it cannot survive (no platform
  // plugin could start, for one) ends the program with a word to the
  // operator and an exit status instead of a core dump. A display that goes
  // away later ends it with Qt's exit status 1, logged the same way.
  comm::qtui::RouteQtMessages(
      [](bool fatal, const std::string& text) {
        if (!fatal) {
          LOG(WARNING) << "Qt: " << text;
          return;
        }
        LOG(ERROR) << "cannot show windows: " << text;
        std::fprintf(stderr,
                     "varnoTool: 无法显示窗口 (cannot show windows): %s\n",
                     text.c_str());
      },
      kNoWindows);
  std::string reason;
  // Without a display Qt would end the process with a core dump.
  if (!comm::HasDisplay()) reason = "varnoTool needs a graphical display";
  if (!reason.empty() || !comm::qtui::EnsureApplication(&reason)) {
    LOG(ERROR) << reason;
    std::fprintf(stderr, "varnoTool: %s\n", reason.c_str());
    comm::ShutDownLogging();
    return 1;
  }
  QApplication::setApplicationName(Q("varnoTool"));
  QApplication::setWindowIcon(ProgramIcon());

  Reviewer::Service service;
  service.url = config.GetMainUrl();
  service.xml = config.IsXmlFormat();
  service.field_key = config.GetFieldKey();
  service.max_reply_bytes = config.GetMaxReplyBytes();
  auto login =
      std::make_unique<CDlgLogin>(std::make_unique<Reviewer>(service, nullptr));
  if (login->exec() == QDialog::Accepted) DeclareAfterLogin(login->reviewer());

  CodeDictionary::FreeAll();
  comm::ShutDownLogging();
  // Last: the Reviewer inside carried the operator until here.
  login.reset();
  return 0;
}

}  // namespace
}  // namespace tool
}  // namespace varno

int main() { return varno::tool::Run(); }
