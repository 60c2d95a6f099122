// How long an operator waits for a dialog: from the call that needs it to
// its window on the screen. The first dialog of a HIS process includes
// starting the dialog program; later ones find it running. On a virtual X
// display of its own (Xvfb), the library loaded as a HIS loads it against
// the simulator; the dialog is an organisation's notice, a message box of
// the library's own, which is closed with Enter as an operator would.
// Each round runs in a process of its own, so that each has a first dialog.
//
// Prints `figure first_dialog_ms` and `figure later_dialog_ms`: medians over
// the rounds, and over every later dialog of every round.

#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/exports.h"
#include "tests/support/display.h"
#include "tests/support/simulator.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;
constexpr int kLaterDialogs = 10;

int Fail(const std::string& what) {
  std::fprintf(stderr, "bench_dialogs: %s\n", what.c_str());
  return 1;
}

// Watches the screen for top-level windows being mapped.
class MapWatch {
 public:
  MapWatch() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    const xcb_screen_t* screen =
        xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, screen->root, XCB_CW_EVENT_MASK,
                                 &mask);
    xcb_flush(connection_);
    ok_ = true;
  }
  ~MapWatch() { xcb_disconnect(connection_); }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  bool ok() const { return ok_; }

  // The next window mapped on the root, and when; 0 when the connection
  // fails.
  xcb_window_t NextMapped(Clock::time_point* when) {
    for (;;) {
      std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(
          xcb_wait_for_event(connection_), &std::free);
      if (!event) return 0;
      if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
        *when = Clock::now();
        return reinterpret_cast<xcb_map_notify_event_t*>(event.get())->window;
      }
    }
  }

 private:
  xcb_connection_t* connection_;
  bool ok_ = false;
};

// One round in this (child) process: the times in milliseconds of the first
// dialog and the later ones, written to `out`, one per line.
int Round(const fs::path& directory, const std::string& out) {
  varno::cli::LoadedLibrary loaded;
  std::string error;
  if (!loaded.Load((directory / "libvarnostandard.so").string(), &error)) {
    return Fail("cannot load the library: " + error);
  }
  const varno::cli::Exports& exports = loaded.exports();
  MapWatch watch;
  if (!watch.ok()) return Fail("cannot watch the display");
  std::ofstream times(out);
  for (int dialog = 0; dialog <= kLaterDialogs; ++dialog) {
    int rc = -1;
    std::vector<char> text(4096);
    const Clock::time_point called = Clock::now();
    std::thread call([&] {
      char org[] = "notice_org";
      char password[] = "notice-pwd";
      rc = exports.authorization(org, password, text.data());
    });
    Clock::time_point shown;
    const xcb_window_t window = watch.NextMapped(&shown);
    if (window != 0) {
      varno_test::PressKeys(std::to_string(window), "Return");
    }
    call.join();
    if (window == 0 || rc != 0) {
      return Fail("no dialog, or the call failed: " + std::string(text.data()));
    }
    times << std::chrono::duration<double, std::milli>(shown - called).count()
          << "\n";
  }
  return 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

int Run() {
  varno_test::VirtualDisplay display;
  std::string error;
  if (!display.Start(&error)) return Fail("no virtual display: " + error);
  varno_test::SimulatorProcess simulator;
  if (!simulator.Start(VARNO_BENCH_SCENARIO, {}, &error)) {
    return Fail("cannot start the simulator: " + error);
  }
  const fs::path directory = fs::path(VARNO_BENCH_DIR) / "library";
  std::error_code failure;
  fs::remove_all(directory, failure);
  fs::create_directories(directory, failure);
  for (const char* name : {"libvarnostandard.so", "libvarno-camera.so",
                           "libqem-certificate.so", "varno-dialogs"}) {
    fs::create_symlink(fs::path(VARNO_BIN_DIR) / name, directory / name,
                       failure);
    if (failure) return Fail(std::string("cannot link ") + name);
  }
  std::ofstream(directory / "manifest.json")
      << "{\"main_url\": \"" << simulator.business_url()
      << "\", \"version\": \"v1.0.0\"}\n";

  std::vector<double> first;
  std::vector<double> later;
  for (int round = 0; round < kRounds; ++round) {
    const std::string out =
        (fs::path(VARNO_BENCH_DIR) / ("round-" + std::to_string(round)))
            .string();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(Round(directory, out));
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return Fail("round " + std::to_string(round) + " failed");
    }
    std::ifstream in(out);
    double ms = 0;
    for (int dialog = 0; in >> ms; ++dialog) {
      (dialog == 0 ? first : later).push_back(ms);
    }
  }
  std::printf("first dialogs (ms):");
  for (double ms : first) std::printf(" %.0f", ms);
  std::printf("\nfigure first_dialog_ms %.1f\n", Median(first));
  std::printf("figure later_dialog_ms %.1f\n", Median(later));
  return 0;
}

}  // namespace

int main() { return Run(); }
