// varno-qt-host LIBRARY REQUEST CARD_REQUEST: a HIS written with Qt, which
// owns its QApplication and a main window, for the end-to-end runs against
// the real dialogs. It loads LIBRARY with dlopen and, on its GUI thread:
//   - calls authorization("counter", "pw"), while a timer of its own is
//     set to call business_handle with REQUEST three times: in a host that
//     ran the dialogs itself, the timer would fire inside the login dialog;
//   - then, from a worker thread, calls business_handle with CARD_REQUEST
//     (a card-number confirmation), while the GUI thread goes on ticking.
// One line per call ("<who> rc=<n> text=<result or error>"), then
// "gui ticks <n>" (ticks of the GUI thread during the worker's call) and
// "application kept" when the host's QApplication is still the instance.
// Exit status 0 when every call returned 0.

#include <dlfcn.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using AuthorizationFn = int (*)(const char*, const char*, char*);
using BusinessFn = int (*)(const char*, int, char*, char*);

int g_status = 0;

void Report(const std::string& who, int rc, const char* text) {
  std::printf("%s rc=%d text=%s\n", who.c_str(), rc, text);
  std::fflush(stdout);
  if (rc != 0) g_status = 1;
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

int Business(BusinessFn business, const std::string& request,
             std::string* text) {
  std::vector<char> result(1 << 20);
  std::vector<char> error(4096);
  const int rc = business(request.c_str(), static_cast<int>(result.size() - 1),
                          result.data(), error.data());
  *text = rc == 0 ? result.data() : error.data();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: varno-qt-host LIBRARY REQUEST CARD_REQUEST\n");
    return 2;
  }
  QApplication app(argc, argv);
  QLabel window(QString::fromUtf8("医院信息系统"));
  window.setWindowTitle(QString::fromUtf8("HIS 主窗口"));
  window.resize(480, 320);
  window.show();
  window.activateWindow();

  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "dlopen failed: %s\n", dlerror());
    return 2;
  }
  auto authorization =
      reinterpret_cast<AuthorizationFn>(dlsym(library, "authorization"));
  auto business = reinterpret_cast<BusinessFn>(dlsym(library, "business_handle"));
  if (authorization == nullptr || business == nullptr) return 2;
  const std::string request = ReadFile(argv[2]);
  const std::string card_request = ReadFile(argv[3]);

  std::atomic<bool> worker_running{false};
  std::atomic<int> ticks{0};
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (worker_running) ++ticks;
  });
  ticker.start(50);

  std::thread worker;
  int timer_calls = 0;
  QTimer again;
  again.setInterval(100);
  QObject::connect(&again, &QTimer::timeout, [&] {
    if (timer_calls == 3) return;
    std::string text;
    const int rc = Business(business, request, &text);
    Report("timer business", rc, text.c_str());
    if (++timer_calls < 3) return;
    again.stop();
    worker_running = true;
    worker = std::thread([&] {
      std::string answer;
      const int worker_rc = Business(business, card_request, &answer);
      Report("worker business", worker_rc, answer.c_str());
      worker_running = false;
      QMetaObject::invokeMethod(&app, &QApplication::quit,
                                Qt::QueuedConnection);
    });
  });

  QTimer::singleShot(300, [&] {
    again.start();
    char error[4096] = "";
    const int rc = authorization("counter", "pw", error);
    Report("authorization", rc, rc == 0 ? "" : error);
  });
  app.exec();
  if (worker.joinable()) worker.join();
  std::printf("gui ticks %d\n", ticks.load());
  std::printf("application %s\n",
              QCoreApplication::instance() == &app ? "kept" : "replaced");
  std::fflush(stdout);
  dlclose(library);
  return g_status;
}
