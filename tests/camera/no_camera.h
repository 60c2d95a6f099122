#ifndef TESTS_CAMERA_NO_CAMERA_H_
#define TESTS_CAMERA_NO_CAMERA_H_

#include <gtest/gtest.h>

#include "varno_camera.h"

namespace varno_test {

// Every operation of a camera that has nothing to capture from, on Linux
// and on Windows alike.
inline void ExpectNoCamera(CameraInterface* camera) {
  EXPECT_EQ(0, camera->InitCameraDev());
  EXPECT_EQ(0, camera->QueryCameraCount());
  EXPECT_EQ(nullptr, camera->QueryCameraFrame());
  EXPECT_EQ(-1, camera->OpenCameraDev());
  EXPECT_EQ(0, camera->CloseCameraDev());
  EXPECT_EQ(0, camera->CloseCameraDev());
}

}  // namespace varno_test

#endif  // TESTS_CAMERA_NO_CAMERA_H_
