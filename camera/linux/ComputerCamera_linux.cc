/*
 * Captures webcam pictures through V4L2 and hands them out as RGB888. QueryCameraFrame opens the
 * device lazily. Open takes the first capture node under the device directory and sets YUYV.
 * StartStreaming then maps driver buffers, or uses a plain read buffer for a node that cannot
 * stream. ReadFrame polls for a picture, converts it with YuyvToRgb and stores it in frame_.
 * CloseCameraDev undoes all of this and resets the capture state, so a failed open leaves the
 * camera closed and the next call starts over.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "camera/PixelFormats.h"
#include "varno_camera.h"

namespace {

// The picture size asked for; the driver answers with the nearest it has.
constexpr int kWantedWidth = 640;
constexpr int kWantedHeight = 480;
// The number of buffers asked for memory-mapped streaming; the driver may grant fewer, and
// StartStreaming maps as many as it returns.
constexpr unsigned kBufferCount = 4;
// How long QueryCameraFrame waits for a picture.
constexpr int kFrameWaitMillis = 1000;

// Repeats the ioctl while a signal interrupts it, so EINTR never counts as a failure.
int RetryIoctl(int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = ioctl(fd, request, argument);
  } while (result == -1 && errno == EINTR);
  return result;
}

// The video nodes of `dir` ("video0", "video1", ...) in number order.
std::vector<std::string> VideoNodes(const std::string& dir) {
  std::vector<std::pair<long, std::string>> numbered;
  if (DIR* listing = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const char* name = entry->d_name;
      if (std::strncmp(name, "video", 5) != 0 || name[5] == '\0') continue;
      char* end = nullptr;
      const long number = std::strtol(name + 5, &end, 10);
      // Accepts only "video" followed by digits alone; checking name[5] rejects the leading sign
      // or space that strtol would accept.
      if (*end != '\0' || name[5] < '0' || name[5] > '9') continue;
      numbered.emplace_back(number, dir + "/" + name);
    }
    closedir(listing);
  }
  // Sorting by number puts video2 before video10, which a plain name sort would not.
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> nodes;
  for (auto& node : numbered) nodes.push_back(std::move(node.second));
  return nodes;
}

// What the node itself can do (a driver may expose several nodes of which
// only some capture pictures).
uint32_t NodeCapabilities(const v4l2_capability& caps) {
  // device_caps holds meaning only when V4L2_CAP_DEVICE_CAPS is set; otherwise capabilities
  // describes the whole device.
  return (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps
                                                         : caps.capabilities;
}

// Opens `path` when it is a node that captures single-plane video; -1
// otherwise. `caps` receives its capabilities.
int OpenCaptureNode(const std::string& path, uint32_t* caps) {
  // O_NONBLOCK makes DQBUF and read return at once instead of blocking, which is why ReadFrame
  // polls first.
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  v4l2_capability query;
  std::memset(&query, 0, sizeof(query));
  if (RetryIoctl(fd, VIDIOC_QUERYCAP, &query) == 0 &&
      (NodeCapabilities(query) & V4L2_CAP_VIDEO_CAPTURE) != 0) {
    *caps = NodeCapabilities(query);
    return fd;
  }
  close(fd);
  return -1;
}

}  // namespace

ComputerCamera::ComputerCamera() : ComputerCamera("/dev") {}

ComputerCamera::ComputerCamera(std::string device_dir)
    : device_dir_(std::move(device_dir)) {}

ComputerCamera::~ComputerCamera() { CloseCameraDev(); }

// Only closes whatever was open; the device opens on first use in QueryCameraFrame or
// OpenCameraDev.
int ComputerCamera::InitCameraDev() {
  CloseCameraDev();
  return 0;
}

// Each counted node is opened and closed again at once on its own descriptor, so counting leaves
// fd_ and any running stream alone.
int ComputerCamera::QueryCameraCount() {
  int count = 0;
  for (const std::string& node : VideoNodes(device_dir_)) {
    uint32_t caps = 0;
    const int fd = OpenCaptureNode(node, &caps);
    if (fd >= 0) {
      ++count;
      close(fd);
    }
  }
  return count;
}

const CameraImage* ComputerCamera::QueryCameraFrame() {
  // The result points at frame_, whose contents the next successful read or CloseCameraDev
  // replaces.
  if (!streaming_ && OpenCameraDev() != 0) return nullptr;
  if (!ReadFrame()) return nullptr;
  return &frame_;
}

int ComputerCamera::OpenCameraDev() {
  if (streaming_) return 0;
  if (Open() && StartStreaming()) return 0;
  CloseCameraDev();
  return -1;
}

int ComputerCamera::CloseCameraDev() {
  // STREAMOFF only when buffers were mapped; the read path sets streaming_ without any queue to
  // stop.
  if (fd_ >= 0 && streaming_ && !buffers_.empty()) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    RetryIoctl(fd_, VIDIOC_STREAMOFF, &type);
  }
  for (const Buffer& buffer : buffers_) munmap(buffer.start, buffer.length);
  buffers_.clear();
  read_buffer_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  streaming_ = false;
  width_ = height_ = bytes_per_line_ = 0;
  frame_ = CameraImage();
  return 0;
}

// Opens the first capture node and settles on YUYV pictures, the format
// every common webcam offers uncompressed.
bool ComputerCamera::Open() {
  uint32_t caps = 0;
  for (const std::string& node : VideoNodes(device_dir_)) {
    fd_ = OpenCaptureNode(node, &caps);
    if (fd_ >= 0) break;
  }
  if (fd_ < 0) return false;
  // A node that can neither stream nor be read gives no pictures; fd_ stays set here, and the
  // close in OpenCameraDev releases it.
  if ((caps & (V4L2_CAP_STREAMING | V4L2_CAP_READWRITE)) == 0) return false;

  v4l2_format format;
  std::memset(&format, 0, sizeof(format));
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = kWantedWidth;
  format.fmt.pix.height = kWantedHeight;
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  // The driver may answer with another format it has; anything but YUYV is refused, since
  // YuyvToRgb is the only conversion used.
  if (RetryIoctl(fd_, VIDIOC_S_FMT, &format) != 0 ||
      format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV) {
    return false;
  }
  width_ = static_cast<int>(format.fmt.pix.width);
  height_ = static_cast<int>(format.fmt.pix.height);
  // A bytesperline reported as 0 or shorter than a row is raised to the minimum for the width, so
  // YuyvToRgb accepts the stride; width 640 gives 1280.
  bytes_per_line_ = std::max(static_cast<int>(format.fmt.pix.bytesperline),
                             ((width_ + 1) / 2) * 4);
  if ((caps & V4L2_CAP_STREAMING) == 0) {
    // A non-empty read_buffer_ selects the read path in StartStreaming and ReadFrame; it holds a
    // whole picture, stride times height.
    read_buffer_.resize(static_cast<size_t>(bytes_per_line_) * height_);
  }
  return width_ > 0 && height_ > 0;
}

bool ComputerCamera::StartStreaming() {
  if (!read_buffer_.empty()) {
    streaming_ = true;
    return true;
  }
  v4l2_requestbuffers request;
  std::memset(&request, 0, sizeof(request));
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  // The driver may grant fewer buffers than asked; zero means no mapped streaming.
  if (RetryIoctl(fd_, VIDIOC_REQBUFS, &request) != 0 || request.count == 0) {
    return false;
  }
  for (unsigned index = 0; index < request.count; ++index) {
    v4l2_buffer buffer;
    std::memset(&buffer, 0, sizeof(buffer));
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    if (RetryIoctl(fd_, VIDIOC_QUERYBUF, &buffer) != 0) return false;
    void* start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE,
                       MAP_SHARED, fd_, buffer.m.offset);
    if (start == MAP_FAILED) return false;
    buffers_.push_back(Buffer{start, buffer.length});
    // Each buffer is queued as soon as it is mapped, so the driver can fill all of them once
    // STREAMON runs. A failure midway leaves the mapped buffers in buffers_ for CloseCameraDev to
    // unmap.
    if (RetryIoctl(fd_, VIDIOC_QBUF, &buffer) != 0) return false;
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (RetryIoctl(fd_, VIDIOC_STREAMON, &type) != 0) return false;
  streaming_ = true;
  return true;
}

bool ComputerCamera::ReadFrame() {
  pollfd waiting{fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&waiting, 1, kFrameWaitMillis);
  } while (ready == -1 && errno == EINTR);
  // A timeout or error fails only this frame; the stream stays open, and the next QueryCameraFrame
  // tries again.
  if (ready <= 0 || (waiting.revents & POLLIN) == 0) return false;

  std::vector<unsigned char> rgb;
  if (!read_buffer_.empty()) {
    // A short read yields fewer bytes than a picture, and YuyvToRgb then refuses it.
    const ssize_t got = read(fd_, read_buffer_.data(), read_buffer_.size());
    if (got <= 0 ||
        !varno::camera::YuyvToRgb(read_buffer_.data(), static_cast<size_t>(got),
                                  width_, height_, bytes_per_line_, &rgb)) {
      return false;
    }
  } else {
    v4l2_buffer buffer;
    std::memset(&buffer, 0, sizeof(buffer));
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (RetryIoctl(fd_, VIDIOC_DQBUF, &buffer) != 0) return false;
    bool converted = false;
    if (buffer.index < buffers_.size()) {
      const Buffer& mapped = buffers_[buffer.index];
      // bytesused is limited to the mapping, so a wrong count from the driver never takes the
      // conversion past it.
      converted = (buffer.flags & V4L2_BUF_FLAG_ERROR) == 0 &&
                  varno::camera::YuyvToRgb(
                      static_cast<const unsigned char*>(mapped.start),
                      std::min<size_t>(buffer.bytesused, mapped.length), width_,
                      height_, bytes_per_line_, &rgb);
    }
    // The buffer goes back to the driver whatever its content was.
    RetryIoctl(fd_, VIDIOC_QBUF, &buffer);
    if (!converted) return false;
  }
  // frame_ changes only after a successful conversion, so a failed read keeps the previous
  // picture.
  frame_ = CameraImage(width_, height_, std::move(rgb));
  return true;
}
