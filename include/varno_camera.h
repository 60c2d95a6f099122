// libvarno-camera: the workstation camera behind a small abstract interface.
//
// Conventions
//
// Threads: one camera object is used from one thread at a time; the face
// panel initialises it on its user-interface thread, then queries it from
// its capture thread only.
//
// Images: QueryCameraFrame returns a picture owned by the camera, valid until
// the next QueryCameraFrame, CloseCameraDev or the camera's destruction; null
// when there is none. Rows are RGB888, top row first, no padding.
//
// Results: the integer operations return 0 on success and -1 on failure;
// QueryCameraCount returns the number of cameras, 0 when there is none (the
// normal case on most workstations). No operation throws or blocks for more
// than about a second.
//
// libvarnostandard.so exports the members the compiler would generate for
// both classes as well, so the two libraries agree on them. Windows has no
// camera library: varnostandard.dll holds both classes and exports every
// member declared here.

#ifndef INCLUDE_VARNO_CAMERA_H_
#define INCLUDE_VARNO_CAMERA_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#define VARNO_CAMERA_EXPORT __attribute__((visibility("default")))
#elif defined(VARNO_CAMERA_BUILD)
#define VARNO_CAMERA_EXPORT __declspec(dllexport)
#else
#define VARNO_CAMERA_EXPORT __declspec(dllimport)
#endif

// One picture: width × height pixels of three bytes (red, green, blue).
class CameraImage {
 public:
  CameraImage() = default;
  CameraImage(int width, int height, std::vector<unsigned char> rgb)
      : width_(width), height_(height), rgb_(std::move(rgb)) {}

  int width() const { return width_; }
  int height() const { return height_; }
  int bytes_per_line() const { return width_ * 3; }
  const unsigned char* bits() const { return rgb_.data(); }
  bool empty() const { return width_ <= 0 || height_ <= 0; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<unsigned char> rgb_;
};

class VARNO_CAMERA_EXPORT CameraInterface {
 public:
  CameraInterface();
  CameraInterface(const CameraInterface& other);
  CameraInterface& operator=(const CameraInterface& other);

  virtual int InitCameraDev() = 0;
  virtual int QueryCameraCount() = 0;
  virtual const CameraImage* QueryCameraFrame() = 0;
  virtual int OpenCameraDev() = 0;
  virtual int CloseCameraDev() = 0;
  virtual ~CameraInterface() = default;
};

// The cameras of the machine: on Linux the V4L2 video capture nodes
// (/dev/video*), on Windows the video capture devices of Media Foundation,
// whose absence (an edition or a server without it) counts as no camera.
// Opens the first camera on the first QueryCameraFrame (or OpenCameraDev) and
// keeps it open until CloseCameraDev or destruction. Copies share nothing:
// a copy starts closed on the same cameras. Owned by its creator (the face
// panel owns its own); one thread at a time.
class VARNO_CAMERA_EXPORT ComputerCamera : public CameraInterface {
 public:
  ComputerCamera();
#if !defined(_WIN32)
  // Looks for the video nodes in `device_dir` instead of "/dev" (tests hand
  // in a directory of their own).
  explicit ComputerCamera(std::string device_dir);
#endif
  ComputerCamera(const ComputerCamera& other);
  ComputerCamera& operator=(const ComputerCamera& other);
  ~ComputerCamera() override;

  // Closes whatever is open, so the next query starts afresh; 0.
  int InitCameraDev() override;
  // The number of video nodes that can capture.
  int QueryCameraCount() override;
  // The next picture of the first camera, waiting for it at most about a
  // second; null when there is no camera, its format cannot be read or no
  // picture came.
  const CameraImage* QueryCameraFrame() override;
  // Opens the first camera and starts streaming; -1 when there is none.
  int OpenCameraDev() override;
  // Stops streaming and closes the device; 0 also when nothing was open.
  int CloseCameraDev() override;

 private:
#if defined(_WIN32)
  // The open camera's Media Foundation reader; null while closed.
  struct Capture;
  Capture* capture_ = nullptr;
#else
  struct Buffer {
    void* start = nullptr;
    size_t length = 0;
  };

  bool Open();
  bool StartStreaming();
  bool ReadFrame();

  std::string device_dir_;
  int fd_ = -1;
  bool streaming_ = false;
  // Buffers mapped from the driver; empty when the device is read with read().
  std::vector<Buffer> buffers_;
  std::vector<unsigned char> read_buffer_;
  int width_ = 0;
  int height_ = 0;
  int bytes_per_line_ = 0;
#endif
  CameraImage frame_;
};

#endif  // INCLUDE_VARNO_CAMERA_H_
