#include <windows.h>
// The GUIDs of Media Foundation are defined here rather than linked from a
// library, so nothing of it is imported by varnostandard.dll.
#include <initguid.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camera/PixelFormats.h"
#include "common/platform/library.h"
#include "common/platform/windows/wide_win.h"
#include "varno_camera.h"

using Microsoft::WRL::ComPtr;

namespace {

// How long QueryCameraFrame waits for a picture, in attempts of a reader
// that hands out a stream tick instead of a sample now and then.
constexpr int kFrameAttempts = 30;

// The Media Foundation functions, looked up at run time: editions and
// servers without Media Foundation must still load varnostandard.dll, and
// there a camera is simply absent.
struct Media {
  comm::platform::SharedLibrary plat;
  comm::platform::SharedLibrary mf;
  comm::platform::SharedLibrary readwrite;
  decltype(&MFStartup) startup = nullptr;
  decltype(&MFShutdown) shutdown = nullptr;
  decltype(&MFCreateAttributes) create_attributes = nullptr;
  decltype(&MFCreateMediaType) create_media_type = nullptr;
  decltype(&MFEnumDeviceSources) enum_device_sources = nullptr;
  decltype(&MFCreateSourceReaderFromMediaSource) create_source_reader = nullptr;
};

template <typename Function>
bool Find(const comm::platform::SharedLibrary& library, const char* name,
          Function* function) {
  *function = reinterpret_cast<Function>(library.Symbol(name, nullptr));
  return *function != nullptr;
}

const Media* LoadMedia() {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::string folder = comm::platform::Narrow(system) + "\\";
  auto media = std::make_unique<Media>();
  using comm::platform::SharedLibrary;
  if (!SharedLibrary::Open(folder + "mfplat.dll", &media->plat, nullptr) ||
      !SharedLibrary::Open(folder + "mf.dll", &media->mf, nullptr) ||
      !SharedLibrary::Open(folder + "mfreadwrite.dll", &media->readwrite,
                           nullptr) ||
      !Find(media->plat, "MFStartup", &media->startup) ||
      !Find(media->plat, "MFShutdown", &media->shutdown) ||
      !Find(media->plat, "MFCreateAttributes", &media->create_attributes) ||
      !Find(media->plat, "MFCreateMediaType", &media->create_media_type) ||
      !Find(media->mf, "MFEnumDeviceSources", &media->enum_device_sources) ||
      !Find(media->readwrite, "MFCreateSourceReaderFromMediaSource",
            &media->create_source_reader)) {
    return nullptr;
  }
  return media.release();
}

// Null where the system has no Media Foundation; what was loaded stays
// loaded, as no library may be unloaded while this DLL itself unloads.
const Media* GetMedia() {
  static const Media* const media = LoadMedia();
  return media;
}

// This thread in the multithreaded COM apartment for one operation, when it
// is in none yet; a thread of the HIS that is in another keeps it.
class ComScope {
 public:
  ComScope()
      : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComScope() {
    if (joined_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool joined_;
};

// Media Foundation started for as long as the object lives.
class MediaStarted {
 public:
  explicit MediaStarted(const Media* media)
      : media_(media),
        started_(media != nullptr &&
                 SUCCEEDED(media->startup(MF_VERSION, MFSTARTUP_LITE))) {}
  ~MediaStarted() {
    if (started_) media_->shutdown();
  }
  MediaStarted(const MediaStarted&) = delete;
  MediaStarted& operator=(const MediaStarted&) = delete;

  bool started() const { return started_; }

 private:
  const Media* media_;
  bool started_;
};

// The video capture devices, in the system's order; empty on failure.
std::vector<ComPtr<IMFActivate>> CaptureDevices(const Media& media) {
  std::vector<ComPtr<IMFActivate>> devices;
  ComPtr<IMFAttributes> query;
  if (FAILED(media.create_attributes(&query, 1)) ||
      FAILED(query->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE,
                            MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID))) {
    return devices;
  }
  IMFActivate** found = nullptr;
  UINT32 count = 0;
  if (FAILED(media.enum_device_sources(query.Get(), &found, &count))) {
    return devices;
  }
  // The array's references become the vector's.
  for (UINT32 i = 0; i < count; ++i) {
    devices.emplace_back();
    devices.back().Attach(found[i]);
  }
  CoTaskMemFree(found);
  return devices;
}

}  // namespace

// The first camera opened for reading RGB32 pictures, converted from the
// camera's own format by Media Foundation.
struct ComputerCamera::Capture {
  explicit Capture(const Media* media) : started(media) {}

  MediaStarted started;
  ComPtr<IMFMediaSource> source;
  ComPtr<IMFSourceReader> reader;
  UINT32 width = 0;
  UINT32 height = 0;
  // Bytes from one row to the next; negative for pictures stored bottom-up.
  LONG stride = 0;
};

ComputerCamera::ComputerCamera() = default;

ComputerCamera::~ComputerCamera() { CloseCameraDev(); }

int ComputerCamera::InitCameraDev() {
  CloseCameraDev();
  return 0;
}

int ComputerCamera::QueryCameraCount() {
  const ComScope com;
  const MediaStarted started(GetMedia());
  if (!started.started()) return 0;
  return static_cast<int>(CaptureDevices(*GetMedia()).size());
}

const CameraImage* ComputerCamera::QueryCameraFrame() {
  if (capture_ == nullptr && OpenCameraDev() != 0) return nullptr;
  const ComScope com;
  ComPtr<IMFSample> sample;
  for (int attempt = 0; attempt < kFrameAttempts && sample == nullptr;
       ++attempt) {
    DWORD stream = 0;
    DWORD flags = 0;
    LONGLONG time = 0;
    if (FAILED(capture_->reader->ReadSample(
            static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM), 0, &stream,
            &flags, &time, &sample)) ||
        (flags & (MF_SOURCE_READERF_ERROR | MF_SOURCE_READERF_ENDOFSTREAM)) !=
            0) {
      return nullptr;
    }
  }
  ComPtr<IMFMediaBuffer> buffer;
  if (sample == nullptr || FAILED(sample->ConvertToContiguousBuffer(&buffer))) {
    return nullptr;
  }
  BYTE* data = nullptr;
  DWORD length = 0;
  if (FAILED(buffer->Lock(&data, nullptr, &length))) return nullptr;
  const LONG stride = capture_->stride;
  const size_t row_step = static_cast<size_t>(stride < 0 ? -stride : stride);
  std::vector<unsigned char> rgb;
  bool converted = false;
  if (length >= row_step * capture_->height) {
    const BYTE* top =
        stride < 0 ? data + row_step * (capture_->height - 1) : data;
    converted = varno::camera::Bgrx32ToRgb(top, stride, capture_->width,
                                           capture_->height, &rgb);
  }
  buffer->Unlock();
  if (!converted) return nullptr;
  frame_ = CameraImage(static_cast<int>(capture_->width),
                       static_cast<int>(capture_->height), std::move(rgb));
  return &frame_;
}

int ComputerCamera::OpenCameraDev() {
  if (capture_ != nullptr) return 0;
  const Media* media = GetMedia();
  const ComScope com;
  auto capture = std::make_unique<Capture>(media);
  if (!capture->started.started()) return -1;
  std::vector<ComPtr<IMFActivate>> devices = CaptureDevices(*media);
  if (devices.empty() ||
      FAILED(devices.front()->ActivateObject(IID_PPV_ARGS(&capture->source)))) {
    return -1;
  }
  // The reader converts whatever the camera delivers into RGB32.
  ComPtr<IMFAttributes> options;
  ComPtr<IMFMediaType> wanted;
  ComPtr<IMFMediaType> current;
  const DWORD video = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
  if (FAILED(media->create_attributes(&options, 1)) ||
      FAILED(
          options->SetUINT32(MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, TRUE)) ||
      FAILED(media->create_source_reader(capture->source.Get(), options.Get(),
                                         &capture->reader)) ||
      FAILED(media->create_media_type(&wanted)) ||
      FAILED(wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) ||
      FAILED(wanted->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32)) ||
      FAILED(
          capture->reader->SetCurrentMediaType(video, nullptr, wanted.Get())) ||
      FAILED(capture->reader->GetCurrentMediaType(video, &current)) ||
      FAILED(MFGetAttributeSize(current.Get(), MF_MT_FRAME_SIZE,
                                &capture->width, &capture->height)) ||
      capture->width == 0 || capture->height == 0) {
    capture->source->Shutdown();
    return -1;
  }
  UINT32 stride = 0;
  capture->stride = SUCCEEDED(current->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))
                        ? static_cast<LONG>(static_cast<INT32>(stride))
                        : static_cast<LONG>(capture->width * 4);
  capture_ = capture.release();
  return 0;
}

int ComputerCamera::CloseCameraDev() {
  frame_ = CameraImage();
  if (capture_ == nullptr) return 0;
  const ComScope com;
  const std::unique_ptr<Capture> capture(std::exchange(capture_, nullptr));
  capture->reader.Reset();
  capture->source->Shutdown();
  return 0;
}
