/*
 * Drives the camera panel against a scripted camera on Qt's offscreen platform and checks its
 * capture thread, picture text, drawing, face-image timer and buttons. ScriptedCamera answers the
 * panel's calls from a Script and records each call in a CameraLog. The fixture and the camera
 * share that log through a shared_ptr, so the counts outlive the camera that the panel owns and
 * destroys. Each test builds a panel with MakePanel, then starts or stops capture. It then polls
 * the log, or grabs the picture area, until the expected state appears, with deadlines so that a
 * stuck thread fails the test instead of hanging it. RecordingDelegate collects the pictures the
 * panel's timer hands over.
 */
#include "standard/source/ui/qt/DlgCamera.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/codec/crypto.h"
#include "common/qtui/qt_ui.h"
#include "tests/support/display.h"
#include "varno_camera.h"

namespace {

using varno::ui::CDlgCamera;

// What a scripted camera saw; shared with the test because the panel owns
// and destroys the camera.
struct CameraLog {
  // Counts InitCameraDev calls; constructing one panel is expected to make exactly one.
  std::atomic<int> inits{0};
  // Counts QueryCameraCount calls, which the tests read as one per capture thread started.
  std::atomic<int> counts{0};
  // Frames requested so far, counted even when the request then throws; a count that stops
  // changing is how the tests see that the thread has ended.
  std::atomic<int> frames{0};
  // True only while QueryCameraFrame sleeps, so the destructor can tell whether the camera went
  // away in the middle of a frame.
  std::atomic<bool> in_query{false};
  std::atomic<bool> destroyed{false};
  // Set by the destructor when in_query was still true at that moment.
  std::atomic<bool> destroyed_during_query{false};
};

// A camera answering from a script: `cameras` cameras, every frame a picture
// of one colour (or a throw after `throw_after` frames). Each frame takes a
// few milliseconds, as a real camera's wait does.
class ScriptedCamera : public CameraInterface {
 public:
  // The defaults give one 64 × 48 camera of a single colour that never throws; each test changes
  // only the fields it needs.
  struct Script {
    int cameras = 1;
    int width = 64;
    int height = 48;
    QColor colour = QColor(200, 30, 40);
    // Red growing to the right, green downwards, instead of `colour`.
    bool gradient = false;
    // A negative value never throws; n makes frame number n and every later one throw, so 3 lets
    // frames 0 to 2 succeed and the fourth request throw.
    int throw_after = -1;
    // Sleep for each frame, which gives the stop and destruction tests a window in which the
    // thread is inside the camera.
    std::chrono::milliseconds frame_time{5};
  };

  ScriptedCamera(const Script& script, std::shared_ptr<CameraLog> log)
      : script_(script), log_(std::move(log)) {
    // Builds the whole picture once, row by row, with three bytes per pixel in red, green, blue
    // order, so every frame returns the same buffer.
    std::vector<unsigned char> rgb;
    for (int y = 0; y < script.height; ++y) {
      for (int x = 0; x < script.width; ++x) {
        // In the gradient at width 640, x = 320 gives red 255 * 320 / 640 = 127; integer division
        // keeps every value below 255.
        const QColor colour =
            script.gradient
                ? QColor(255 * x / script.width, 255 * y / script.height, 160)
                : script.colour;
        rgb.push_back(static_cast<unsigned char>(colour.red()));
        rgb.push_back(static_cast<unsigned char>(colour.green()));
        rgb.push_back(static_cast<unsigned char>(colour.blue()));
      }
    }
    image_ = CameraImage(script.width, script.height, std::move(rgb));
  }
  ~ScriptedCamera() override {
    // Checked before destroyed is set, so the destruction test can tell whether the panel joined
    // the thread before releasing the camera.
    if (log_->in_query) log_->destroyed_during_query = true;
    log_->destroyed = true;
  }

  int InitCameraDev() override {
    ++log_->inits;
    return 0;
  }
  int QueryCameraCount() override {
    ++log_->counts;
    return script_.cameras;
  }
  const CameraImage* QueryCameraFrame() override {
    log_->in_query = true;
    std::this_thread::sleep_for(script_.frame_time);
    // Post-increment, so frame is the zero-based number of this request, and the count rises even
    // when the request goes on to throw.
    const int frame = log_->frames++;
    log_->in_query = false;
    if (script_.throw_after >= 0 && frame >= script_.throw_after) {
      throw std::runtime_error("camera gone");
    }
    // Points into the camera itself, so the picture is valid only while the camera lives.
    return &image_;
  }
  int OpenCameraDev() override { return 0; }
  int CloseCameraDev() override { return 0; }

 private:
  const Script script_;
  const std::shared_ptr<CameraLog> log_;
  CameraImage image_;
};

// Records every picture the panel hands over, with the time it came.
class RecordingDelegate : public CDlgCamera::Delegate {
 public:
  // Expects an empty error string from the panel, records the picture and answers false every
  // time.
  bool OnFaceImage(const std::string& image, std::string* error) override {
    EXPECT_TRUE(error->empty());
    images.push_back(image);
    return false;
  }
  std::vector<std::string> images;
};

class DlgCameraTest : public testing::Test {
 protected:
  // Runs once for the suite; the offscreen platform is set before the application is created, so
  // no display is needed.
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string reason;
    ASSERT_TRUE(comm::qtui::EnsureApplication(&reason)) << reason;
  }

  // The panel takes ownership of the camera, while the fixture keeps log_ so it can observe the
  // camera even after the panel is gone.
  std::unique_ptr<CDlgCamera> MakePanel(
      const ScriptedCamera::Script& script = ScriptedCamera::Script()) {
    auto panel = std::make_unique<CDlgCamera>(
        nullptr, std::make_unique<ScriptedCamera>(script, log_));
    panel->resize(320, 280);
    return panel;
  }

  // Waits up to two seconds for the capture thread to end: the frame count
  // stands still.
  bool WaitForQuietCamera() {
    // Starting at -1 means the first round never matches, so a true result needs two samples 100
    // ms apart with the same frame count; 20 rounds bound the wait at about two seconds.
    int last = -1;
    for (int round = 0; round < 20; ++round) {
      if (last == log_->frames) return true;
      last = log_->frames;
      QTest::qWait(100);
    }
    return false;
  }

  // A fresh log for each test, because gtest builds a new fixture for every test.
  std::shared_ptr<CameraLog> log_ = std::make_shared<CameraLog>();
};

QFrame* PictureArea(CDlgCamera* panel) {
  return panel->findChild<QFrame*>("pictureArea");
}

QTimer* FaceImageTimer(CDlgCamera* panel) {
  return panel->findChild<QTimer*>("faceImageTimer");
}

// Reverses the panel's encoding: Base64 to bytes, then JPEG bytes to a QImage; a null image means
// the text was not a decodable JPEG.
QImage DecodeImageText(const std::string& text) {
  const std::string jpeg = comm::Base64Decode(text);
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()),
                     static_cast<int>(jpeg.size()), "JPG");
  return image;
}

// Construction initialises the camera, but nothing queries it until StartCapture: after 50 ms
// there is no count query and no picture text.
TEST_F(DlgCameraTest, StartsStoppedAndInitialisesTheCameraOnce) {
  auto panel = MakePanel();
  EXPECT_EQ(1, log_->inits);
  EXPECT_FALSE(panel->capturing());
  QTest::qWait(50);
  EXPECT_EQ(0, log_->counts);
  EXPECT_EQ("", panel->GetImageText());
}

TEST_F(DlgCameraTest, NoCameraEndsTheThreadAndHandsOverEmptyPictures) {
  ScriptedCamera::Script script;
  script.cameras = 0;
  auto panel = MakePanel(script);
  RecordingDelegate delegate;
  panel->SetDelegate(&delegate);
  panel->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
  // Grabbed before capture, so the area can be shown to be unchanged after a start without a
  // camera.
  const QImage before = PictureArea(panel.get())->grab().toImage();

  panel->StartCapture();
  EXPECT_TRUE(panel->capturing());
  ASSERT_TRUE(QTest::qWaitFor([&] { return log_->counts == 1; }, 2000));
  // The extra 100 ms gives a thread that went on reading frames the time to do so, so a frame
  // count of zero shows that it stopped.
  QTest::qWait(100);
  EXPECT_EQ(0, log_->frames);
  EXPECT_EQ("", panel->GetImageText());
  EXPECT_EQ(before, PictureArea(panel.get())->grab().toImage());

  // The timer goes on while the panel is forward, with empty pictures.
  QTimer* timer = FaceImageTimer(panel.get());
  ASSERT_NE(nullptr, timer);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(2000, timer->interval());
  // With a 2000 ms interval, two deliveries take about four seconds, hence the five-second limit.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return delegate.images.size() >= 2; }, 5000));
  for (const std::string& image : delegate.images) EXPECT_EQ("", image);

  panel->StopCapture();
  EXPECT_FALSE(panel->capturing());
  EXPECT_FALSE(timer->isActive());
}

TEST_F(DlgCameraTest, WithoutDelegateNoTimerRuns) {
  auto panel = MakePanel();
  panel->StartCapture();
  ASSERT_TRUE(QTest::qWaitFor([&] { return log_->frames > 0; }, 2000));
  // With no delegate set, the face-image timer stays off even while frames arrive.
  EXPECT_FALSE(FaceImageTimer(panel.get())->isActive());
}

TEST_F(DlgCameraTest, ImageTextIsTheFrameAsJpegInBase64Lines) {
  ScriptedCamera::Script script;
  script.width = 160;
  script.height = 120;
  auto panel = MakePanel(script);
  RecordingDelegate delegate;
  panel->SetDelegate(&delegate);
  panel->StartCapture();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !panel->GetImageText().empty(); }, 2000));

  const std::string text = panel->GetImageText();
  const std::string jpeg = comm::Base64Decode(text);
  ASSERT_GE(jpeg.size(), 2u);
  // FF D8 is the JPEG start-of-image marker, so the decoded bytes are a JPEG stream.
  EXPECT_EQ('\xFF', jpeg[0]);
  EXPECT_EQ('\xD8', jpeg[1]);
  const QImage image = DecodeImageText(text);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(160, image.width());
  EXPECT_EQ(120, image.height());
  // Each channel of the centre pixel is compared within 12 of the scripted colour, because JPEG
  // compression is lossy.
  const QColor centre = image.pixelColor(80, 60);
  EXPECT_NEAR(200, centre.red(), 12);
  EXPECT_NEAR(30, centre.green(), 12);
  EXPECT_NEAR(40, centre.blue(), 12);

  // Lines of 76 characters, each ended by "\r\n"; no other line break.
  ASSERT_GT(text.size(), 2 * 78u);
  // Each CR LF found must lie exactly 76 characters after the end of the previous one; the tail
  // after the last break is at most 76 characters and holds neither CR nor LF.
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    EXPECT_EQ(76u, end - start);
  }
  EXPECT_LE(text.size() - start, 76u);
  EXPECT_EQ(std::string::npos, text.find_first_of("\r\n", start));

  // The delegate gets the same kind of text on the next tick.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.images.empty(); }, 5000));
  EXPECT_EQ(QSize(160, 120), DecodeImageText(delegate.images[0]).size());
}

TEST_F(DlgCameraTest, DrawsThePictureLetterboxed) {
  ScriptedCamera::Script script;
  script.width = 640;
  script.height = 480;
  script.colour = QColor(255, 0, 0);
  auto panel = MakePanel(script);
  QFrame* area = PictureArea(panel.get());
  ASSERT_NE(nullptr, area);
  // A one-pixel frame around 200 × 200 of contents.
  area->setFixedSize(202, 202);
  panel->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
  ASSERT_EQ(QRect(1, 1, 200, 200), area->contentsRect());
  // Row 10 lies in the band that a letterboxed 4:3 picture leaves empty, so it samples the area's
  // own background.
  const QColor background = area->grab().toImage().pixelColor(100, 10);
  ASSERT_NE(QColor(255, 0, 0), background);

  panel->StartCapture();
  QImage drawn;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        drawn = area->grab().toImage();
        return drawn.pixelColor(100, 100) == QColor(255, 0, 0);
      },
      2000));
  // 200 × 150 with 25 rows above and below, the full width.
  for (int x : {1, 100, 200}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(background, drawn.pixelColor(x, 1 + 24));
    EXPECT_EQ(QColor(255, 0, 0), drawn.pixelColor(x, 1 + 25));
    EXPECT_EQ(QColor(255, 0, 0), drawn.pixelColor(x, 1 + 174));
    EXPECT_EQ(background, drawn.pixelColor(x, 1 + 175));
  }
}

// As the panel appears: the picture area takes the room above the buttons
// and the picture fills its width.
TEST_F(DlgCameraTest, ShowsTheLivePictureAboveTheButtons) {
  ScriptedCamera::Script script;
  script.width = 640;
  script.height = 480;
  script.gradient = true;
  auto panel = MakePanel(script);
  panel->resize(360, 330);
  panel->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
  QFrame* area = PictureArea(panel.get());
  // Sampled at the centre before capture, so any change there means that a frame has been drawn.
  const QColor background =
      area->grab().toImage().pixelColor(area->width() / 2, area->height() / 2);
  panel->StartCapture();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return area->grab().toImage().pixelColor(
                   area->width() / 2, area->height() / 2) != background;
      },
      2000));
  auto* ok = panel->findChild<QPushButton*>("okButton");
  EXPECT_LT(area->geometry().bottom(), ok->geometry().top());
  // Wider than nine tenths of the panel: at 360 pixels, more than 324.
  EXPECT_GT(area->width(), panel->width() * 9 / 10);
  const QImage drawn = area->grab().toImage();
  const int middle = area->height() / 2;
  // With the gradient, pixels two in from each side differ from the background, so the picture
  // spans the full width of the area.
  EXPECT_NE(background, drawn.pixelColor(2, middle));
  EXPECT_NE(background, drawn.pixelColor(area->width() - 3, middle));

  // Saves an image of the panel for looking at by eye; only the save's success is checked.
  const std::string shot = varno_test::ScreenshotDir() + "/face_panel.png";
  EXPECT_TRUE(panel->grab().save(QString::fromStdString(shot)));
}

// Three starts, one of them while frames are already arriving, must ask for the camera count only
// once, which shows that a single thread runs.
TEST_F(DlgCameraTest, StartingTwiceRunsOneThread) {
  auto panel = MakePanel();
  panel->StartCapture();
  panel->StartCapture();
  ASSERT_TRUE(QTest::qWaitFor([&] { return log_->frames > 5; }, 2000));
  panel->StartCapture();
  QTest::qWait(50);
  EXPECT_EQ(1, log_->counts);
}

// Stopping and starting again gives a new thread, even before the stopped
// one has noticed.
TEST_F(DlgCameraTest, StartAfterStopCapturesAgain) {
  auto panel = MakePanel();
  panel->StartCapture();
  ASSERT_TRUE(QTest::qWaitFor([&] { return log_->frames > 0; }, 2000));
  panel->StopCapture();
  panel->StartCapture();
  EXPECT_TRUE(panel->capturing());
  // More than five further frames shows the new thread is producing, and a count of 2 shows that
  // the second start began its own thread.
  const int frames = log_->frames;
  ASSERT_TRUE(QTest::qWaitFor([&] { return log_->frames > frames + 5; }, 2000));
  EXPECT_EQ(2, log_->counts);
}

// A stop right after the start holds, however late the thread starts.
TEST_F(DlgCameraTest, StopRightAfterStartHolds) {
  auto panel = MakePanel();
  panel->StartCapture();
  panel->StopCapture();
  // Once the frame count has settled, 200 ms more without a frame shows that the thread does not
  // start late and capture anyway.
  ASSERT_TRUE(WaitForQuietCamera());
  const int frames = log_->frames;
  QTest::qWait(200);
  EXPECT_EQ(frames, log_->frames);
  EXPECT_FALSE(panel->capturing());
}

TEST_F(DlgCameraTest, DestructionWaitsForTheThreadBeforeTheCameraGoes) {
  ScriptedCamera::Script script;
  // 40 ms frames make it likely that the reset lands while the thread is inside QueryCameraFrame.
  script.frame_time = std::chrono::milliseconds(40);
  auto panel = MakePanel(script);
  panel->StartCapture();
  ASSERT_TRUE(QTest::qWaitFor([&] { return log_->in_query.load(); }, 2000));
  // reset destroys the panel before returning; by then the camera must be gone, but not while a
  // query was running.
  panel.reset();
  EXPECT_TRUE(log_->destroyed);
  EXPECT_FALSE(log_->destroyed_during_query);
  // An unchanged frame count afterwards shows that no thread outlived the panel.
  const int frames = log_->frames;
  QTest::qWait(150);
  EXPECT_EQ(frames, log_->frames);
}

TEST_F(DlgCameraTest, AnExceptionEndsTheCaptureQuietly) {
  ScriptedCamera::Script script;
  script.throw_after = 3;
  auto panel = MakePanel(script);
  panel->StartCapture();
  ASSERT_TRUE(QTest::qWaitFor([&] { return log_->frames > 3; }, 2000));
  ASSERT_TRUE(WaitForQuietCamera());
  // Frames 0 to 3 were requested: three succeeded, the fourth threw, and the thread asked for
  // nothing more.
  EXPECT_EQ(4, log_->frames);
  // The pictures taken before the failure are still there.
  EXPECT_EQ(QSize(64, 48), DecodeImageText(panel->GetImageText()).size());
}

TEST_F(DlgCameraTest, ButtonsReportWhichWasPressed) {
  auto panel = MakePanel();
  panel->show();
  auto* ok = panel->findChild<QPushButton*>("okButton");
  auto* cancel = panel->findChild<QPushButton*>("cancelButton");
  ASSERT_NE(nullptr, ok);
  ASSERT_NE(nullptr, cancel);
  EXPECT_EQ(QStringLiteral("确认"), ok->text());
  // The OK button is drawn flat and the cancel button is not.
  EXPECT_TRUE(ok->isFlat());
  EXPECT_EQ(QStringLiteral("退出"), cancel->text());
  EXPECT_FALSE(cancel->isFlat());

  std::vector<bool> pressed;
  // The handler gets true for the OK button and false for cancel, in the order of the clicks.
  panel->SetButtonHandler([&](bool is_ok) { pressed.push_back(is_ok); });
  QTest::mouseClick(ok, Qt::LeftButton);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_EQ(std::vector<bool>({true, false}), pressed);

  EXPECT_TRUE(ok->isVisible());
  // HideButtons hides both buttons after they have been shown.
  panel->HideButtons();
  EXPECT_FALSE(ok->isVisible());
  EXPECT_FALSE(cancel->isVisible());
}

}  // namespace
