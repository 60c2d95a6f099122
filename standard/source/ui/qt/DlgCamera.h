#ifndef STANDARD_SOURCE_UI_QT_DLGCAMERA_H_
#define STANDARD_SOURCE_UI_QT_DLGCAMERA_H_

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class CameraInterface;

namespace varno {
namespace ui {

// The face-login panel: the camera's live picture and, every 2000 ms while
// capturing, the current picture (JPEG, Base64 with line breaks) handed to the
// delegate. A child of the login dialog, which owns it; user-interface thread
// only, except the capture thread that it starts and joins itself.
class CDlgCamera : public QWidget {
 public:
  class Delegate {
   public:
    // `image` may be empty (no camera, no picture yet). False ends nothing by
    // itself; the login dialog decides.
    virtual bool OnFaceImage(const std::string& image, std::string* error) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // `camera` null means a new ComputerCamera. Calls InitCameraDev() once; the
  // panel starts stopped.
  explicit CDlgCamera(QWidget* parent,
                      std::unique_ptr<CameraInterface> camera = nullptr);
  // Stops the capture and joins the thread before the camera goes.
  ~CDlgCamera() override;
  CDlgCamera(const CDlgCamera&) = delete;
  CDlgCamera& operator=(const CDlgCamera&) = delete;

  // `delegate` must outlive the panel or be reset to null first.
  void SetDelegate(Delegate* delegate);
  // Starts the capture thread unless one runs; with a delegate also the
  // 2000 ms timer. A thread that StopCapture has told to end is waited for
  // (one camera query at most) and replaced. The stop flag is cleared here,
  // before the thread starts, so a StopCapture right after this holds.
  void StartCapture();
  // Sets the stop flag and stops the timer; the thread ends on its own after
  // its current camera query.
  void StopCapture();
  // The current picture as JPEG in Base64, "\r\n" after every 76 characters
  // (a last line of exactly 76 ends with one too); empty when there is none.
  std::string GetImageText() const;

  // "确认" and "退出": the login dialog hides them; a parent that shows them
  // learns which was pressed (true for "确认").
  void HideButtons();
  void SetButtonHandler(std::function<void(bool ok)> handler);

  // True from StartCapture to StopCapture, also when the thread ended at once
  // for want of a camera (the timer still runs then).
  bool capturing() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui
}  // namespace varno

#endif  // STANDARD_SOURCE_UI_QT_DLGCAMERA_H_
