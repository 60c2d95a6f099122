// The members a compiler would generate for the two camera classes, written
// out once. Both libvarno-camera.so and libvarnostandard.so compile this file
// and export what it defines, so a HIS finds them in either library and the
// camera library needs nothing from libvarnostandard.so; varnostandard.dll
// holds the whole camera.

#include "varno_camera.h"

CameraInterface::CameraInterface() = default;
CameraInterface::CameraInterface(const CameraInterface& other) = default;
CameraInterface& CameraInterface::operator=(const CameraInterface& other) =
    default;

// An open device is never shared: the copy starts closed on the same
// cameras, so each object closes only what it opened itself.
ComputerCamera::ComputerCamera(const ComputerCamera& other)
    : CameraInterface(other)
#if !defined(_WIN32)
      ,
      device_dir_(other.device_dir_)
#endif
{
}

ComputerCamera& ComputerCamera::operator=(const ComputerCamera& other) {
  if (this != &other) {
    CloseCameraDev();
    CameraInterface::operator=(other);
#if !defined(_WIN32)
    device_dir_ = other.device_dir_;
#endif
  }
  return *this;
}
