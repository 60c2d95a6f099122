#include "standard/source/ui/qt/DlgCamera.h"

#include <QBuffer>
#include <QByteArray>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QRect>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "common/codec/crypto.h"
#include "standard/source/ui/CameraLayout.h"
#include "varno_camera.h"

namespace varno {
namespace ui {
namespace {

constexpr int kFaceImageMillis = 2000;
// A camera that has no picture ready is asked again after this pause rather
// than at once, so the capture thread never spins.
constexpr std::chrono::milliseconds kNoPicturePause(20);

// The picture area: a plain frame that draws the panel's current picture
// letterboxed into its contents. User-interface thread, except RequestRepaint.
class PictureArea : public QFrame {
 public:
  PictureArea(QWidget* parent, std::function<QImage()> picture)
      : QFrame(parent), picture_(std::move(picture)) {
    setObjectName("pictureArea");
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
  }

  // Any thread: asks the user-interface thread to draw the new picture. A
  // request that is still on its way covers later pictures too.
  void RequestRepaint() {
    if (repaint_pending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          repaint_pending_ = false;
          update();
        },
        Qt::QueuedConnection);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    const QImage picture = picture_();
    if (picture.isNull()) return;
    const QRect area = contentsRect();
    const PictureRect target = LetterboxRect(area.width(), area.height(),
                                             picture.width(), picture.height());
    if (target.width <= 0 || target.height <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(area.x() + target.x, area.y() + target.y,
                            target.width, target.height),
                      picture);
  }

 private:
  const std::function<QImage()> picture_;
  std::atomic<bool> repaint_pending_{false};
};

}  // namespace

// The panel's state, owned by the panel. `stop`, `running`, `camera` (while
// the thread runs) and `picture` are shared with the capture thread;
// everything else is user-interface thread only.
class CDlgCamera::Impl {
 public:
  explicit Impl(std::unique_ptr<CameraInterface> camera_in)
      : camera(camera_in ? std::move(camera_in)
                         : std::make_unique<ComputerCamera>()) {}

  // The capture thread's body.
  void Capture();

  // A deep copy: the data of `picture` is then touched only under the lock,
  // never released by one thread while the other still reads it.
  QImage CurrentPicture() const {
    std::lock_guard<std::mutex> lock(picture_mutex);
    return picture.copy();
  }

  PictureArea* area = nullptr;
  QPushButton* ok_button = nullptr;
  QPushButton* cancel_button = nullptr;
  QTimer* timer = nullptr;
  // True while no capture is wanted. StartCapture clears it before the
  // thread starts, so a StopCapture right after StartCapture is never undone
  // by a thread that starts late.
  std::atomic<bool> stop{true};
  // True from the start of a capture thread until it has ended.
  std::atomic<bool> running{false};
  std::thread thread;
  Delegate* delegate = nullptr;
  std::unique_ptr<CameraInterface> camera;
  std::function<void(bool)> button_handler;

  // A copy of the last picture the camera gave: the camera's own picture
  // changes with its next query, and the timer reads the copy on the
  // user-interface thread.
  mutable std::mutex picture_mutex;
  QImage picture;
};

void CDlgCamera::Impl::Capture() {
  // Nothing thrown may leave the thread: it would end the host process.
  try {
    if (camera->QueryCameraCount() != 0) {
      while (!stop) {
        const CameraImage* frame = camera->QueryCameraFrame();
        if (frame == nullptr || frame->empty()) {
          std::this_thread::sleep_for(kNoPicturePause);
          continue;
        }
        QImage copy = QImage(frame->bits(), frame->width(), frame->height(),
                             frame->bytes_per_line(), QImage::Format_RGB888)
                          .copy();
        {
          std::lock_guard<std::mutex> lock(picture_mutex);
          picture = std::move(copy);
        }
        area->RequestRepaint();
      }
    }
  } catch (...) {
  }
  running = false;
}

CDlgCamera::CDlgCamera(QWidget* parent, std::unique_ptr<CameraInterface> camera)
    : QWidget(parent), impl_(std::make_unique<Impl>(std::move(camera))) {
  setObjectName("cameraPanel");
  Impl* d = impl_.get();
  d->area = new PictureArea(this, [d] { return d->CurrentPicture(); });
  d->ok_button = new QPushButton(QStringLiteral("确认"), this);
  d->ok_button->setObjectName("okButton");
  d->ok_button->setFlat(true);
  d->cancel_button = new QPushButton(QStringLiteral("退出"), this);
  d->cancel_button->setObjectName("cancelButton");

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(d->ok_button);
  buttons->addWidget(d->cancel_button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(d->area, 1);
  layout->addLayout(buttons);

  connect(d->ok_button, &QPushButton::clicked, this, [d] {
    if (d->button_handler) d->button_handler(true);
  });
  connect(d->cancel_button, &QPushButton::clicked, this, [d] {
    if (d->button_handler) d->button_handler(false);
  });

  d->timer = new QTimer(this);
  d->timer->setObjectName("faceImageTimer");
  d->timer->setInterval(kFaceImageMillis);
  connect(d->timer, &QTimer::timeout, this, [this] {
    if (impl_->delegate == nullptr) return;
    std::string error;
    impl_->delegate->OnFaceImage(GetImageText(), &error);
  });

  d->camera->InitCameraDev();
}

CDlgCamera::~CDlgCamera() {
  StopCapture();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void CDlgCamera::SetDelegate(Delegate* delegate) { impl_->delegate = delegate; }

void CDlgCamera::StartCapture() {
  Impl* d = impl_.get();
  if (d->stop || !d->running) {
    // A thread still running here has been told to stop and ends within one
    // query of the camera; the new one takes over after it.
    if (d->thread.joinable()) d->thread.join();
    d->stop = false;
    d->running = true;
    d->thread = std::thread([d] { d->Capture(); });
  }
  if (d->delegate != nullptr) d->timer->start();
}

void CDlgCamera::StopCapture() {
  impl_->stop = true;
  impl_->timer->stop();
}

std::string CDlgCamera::GetImageText() const {
  const QImage picture = impl_->CurrentPicture();
  if (picture.isNull()) return std::string();
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "JPG")) {
    return std::string();
  }
  return comm::Base64Encode(jpeg.constData(), static_cast<size_t>(jpeg.size()));
}

void CDlgCamera::HideButtons() {
  impl_->ok_button->hide();
  impl_->cancel_button->hide();
}

void CDlgCamera::SetButtonHandler(std::function<void(bool ok)> handler) {
  impl_->button_handler = std::move(handler);
}

bool CDlgCamera::capturing() const { return !impl_->stop; }

}  // namespace ui
}  // namespace varno
