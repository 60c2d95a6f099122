// The camera classes as a HIS sees them in varnostandard.dll: made, copied
// and destroyed through the DLL's exports. Under wine, as on a workstation
// without a camera, every operation takes the no-camera path.

#include <gtest/gtest.h>

#include <memory>

#include "tests/camera/no_camera.h"
#include "varno_camera.h"

namespace {

using varno_test::ExpectNoCamera;

TEST(ComputerCamera, NoCameraThroughTheInterface) {
  const std::unique_ptr<CameraInterface> camera(new ComputerCamera);
  ExpectNoCamera(camera.get());
}

TEST(ComputerCamera, QueryingAgainStaysWithoutAPicture) {
  ComputerCamera camera;
  EXPECT_EQ(nullptr, camera.QueryCameraFrame());
  EXPECT_EQ(nullptr, camera.QueryCameraFrame());
  EXPECT_EQ(0, camera.QueryCameraCount());
}

TEST(ComputerCamera, CopiesAndAssignmentsStartClosed) {
  ComputerCamera original;
  EXPECT_EQ(nullptr, original.QueryCameraFrame());
  ComputerCamera copy(original);
  ExpectNoCamera(&copy);
  ComputerCamera assigned;
  assigned = original;
  ExpectNoCamera(&assigned);
  ExpectNoCamera(&original);
}

}  // namespace
