// varno-dialogs: shows the windows of the libraries a HIS loads (the login,
// the password change, the bulletin, the card-number confirmation, the
// certificate code and every message box), in a process of its own, so that
// the HIS never runs a toolkit. The library that starts it speaks to it over
// descriptor 3 (see comm::ui::DialogPeer); it ends when that channel ends.
//
//   varno-dialogs           serve the library that started it
//   varno-dialogs --probe   start the toolkit, say what it found, and end
//                           (0: windows can be shown); for varnoctl doctor

#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QString>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "certificate/source/ui/RemoteDialogs.h"
#include "certificate/source/ui/qt/QtDialogs.h"
#include "common/platform/helper_process.h"
#include "common/qtui/qt_ui.h"
#include "common/ui/dialog_peer.h"
#include "dialogs/host_window.h"
#include "standard/source/ui/RemoteDialogs.h"
#include "standard/source/ui/qt/QtDialogs.h"

namespace varno {
namespace dialogs {
namespace {

// Exit statuses: the toolkit could not show windows, or the channel failed.
constexpr int kNoWindows = 3;
constexpr int kChannelFailed = 4;

// What the toolkit says when it cannot start, in one line: the warnings
// that name what it tried, then the plugins it has. Its own fatal text
// ("Reinstalling the application may fix this problem") would send hospital
// IT the wrong way: the display, not the program, is what is missing.
class StartupWords {
 public:
  void Warning(const std::string& text) {
    if (warnings_.size() < 5) warnings_.push_back(OneLine(text));
  }

  std::string Fatal(const std::string& text) const {
    std::string words = "cannot show windows: ";
    if (warnings_.empty()) {
      words += OneLine(text.substr(0, text.find('\n')));
    } else {
      for (size_t i = 0; i < warnings_.size(); ++i) {
        if (i > 0) words += "; ";
        words += warnings_[i];
      }
    }
    const std::string marker = "Available platform plugins are: ";
    const size_t plugins = text.find(marker);
    if (plugins != std::string::npos) {
      std::string list = OneLine(text.substr(plugins + marker.size()));
      while (!list.empty() && (list.back() == '.' || list.back() == ' ')) {
        list.pop_back();
      }
      words += " (platform plugins here: " + list + ")";
    }
    return words;
  }

 private:
  static std::string OneLine(std::string text) {
    for (char& c : text) {
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  std::vector<std::string> warnings_;
};

// While the program waits for the library's answer the windows stay painted,
// but what the operator types waits until the answer is in, as it would in
// a dialog that works out its own answer.
void WaitPainting(comm::platform::ByteChannel* channel) {
  if (channel->WaitReadable(0)) return;
  QEventLoop loop;
  QSocketNotifier notifier(static_cast<qintptr>(channel->descriptor()),
                           QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &loop,
                   &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::string Screen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return "no screen";
  return std::to_string(screen->size().width()) + "x" +
         std::to_string(screen->size().height());
}

int Probe() {
  StartupWords words;
  comm::qtui::RouteQtMessages(
      [&words](bool fatal, const std::string& text) {
        if (!fatal) {
          words.Warning(text);
          return;
        }
        std::printf("fatal %s\n", words.Fatal(text).c_str());
        std::fflush(stdout);
      },
      kNoWindows);
  std::string reason;
  if (!comm::qtui::EnsureApplication(&reason)) {
    std::printf("fatal %s\n", reason.c_str());
    return kNoWindows;
  }
  std::printf("ok %s %s\n", QGuiApplication::platformName().toStdString().c_str(),
              Screen().c_str());
  return 0;
}

int Serve() {
  comm::platform::ByteChannel channel = comm::platform::ByteChannel::Adopt(
      comm::platform::HelperProcess::kChannelDescriptor);
  comm::ui::DialogPeer peer(&channel);
  // The toolkit's complaints reach the library's log, and its last words
  // the caller's error text, before the program ends. Only this thread
  // writes to the channel; what other threads of the toolkit say stays on
  // standard error.
  StartupWords words;
  const std::thread::id writer = std::this_thread::get_id();
  comm::qtui::RouteQtMessages(
      [&peer, &words, writer](bool fatal, const std::string& text) {
        if (std::this_thread::get_id() != writer) {
          std::fprintf(stderr, "varno-dialogs: %s\n", text.c_str());
          return;
        }
        Json::Value fields;
        fields["text"] = fatal ? words.Fatal(text) : text;
        if (!fatal) words.Warning(text);
        std::string ignored;
        peer.Note(fatal ? "fatal" : "log", fields, &ignored);
      },
      kNoWindows);
  std::string reason;
  if (!comm::qtui::EnsureApplication(&reason)) {
    Json::Value fields;
    fields["text"] = reason;
    std::string ignored;
    peer.Note("fatal", fields, &ignored);
    return kNoWindows;
  }
  HostWindowKeeper keeper(static_cast<long long>(getppid()));
  qApp->installEventFilter(&keeper);

  Json::Value ready;
  ready["platform"] = QGuiApplication::platformName().toStdString();
  std::string error;
  if (!peer.Note("ready", ready, &error)) return kChannelFailed;
  peer.set_waiter(&WaitPainting);

  std::unique_ptr<ui::Dialogs> standard = ui::NewQtDialogs();
  std::unique_ptr<qem::ui::Dialogs> certificate = qem::ui::NewQtDialogs();
  comm::ui::DialogPeer::Handlers handlers =
      ui::ServeDialogs(standard.get(), &peer);
  handlers.merge(qem::ui::ServeDialogs(certificate.get()));
  while (peer.ServeOne(handlers, &error)) {
  }
  // The library closed the channel (it unloaded, or the HIS ended): done.
  return error.empty() ? 0 : kChannelFailed;
}

}  // namespace
}  // namespace dialogs
}  // namespace varno

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--probe") {
    return varno::dialogs::Probe();
  }
  if (argc > 1) {
    std::fprintf(stderr,
                 "usage: %s [--probe]\n"
                 "Shows the dialogs of the library that starts it; "
                 "--probe says whether windows can be shown here.\n",
                 argv[0]);
    return 2;
  }
  return varno::dialogs::Serve();
}
