/*
 * Checks that ComputerCamera, given a directory to scan for video devices, finds no camera when
 * that directory is empty, missing or holds only nodes that cannot capture. It also checks that
 * copies, assignments and use through CameraInterface give the same results. DeviceDir builds each
 * scanned directory under /tmp and removes what it tracked when the test ends. ExpectNoCamera
 * holds the expected result of every operation.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/camera/no_camera.h"
#include "varno_camera.h"

namespace {

using varno_test::ExpectNoCamera;

// A device directory of the test's own, removed at the end.
class DeviceDir {
 public:
  DeviceDir() {
    char pattern[] = "/tmp/camera_test.XXXXXX";
    // mkdtemp fills in the XXXXXX of the pattern in place; on failure path_ stays empty, which
    // each test stops on with ASSERT_FALSE before using it.
    const char* made = mkdtemp(pattern);
    if (made != nullptr) path_ = made;
  }
  ~DeviceDir() {
    for (const std::string& entry : entries_) {
      // Files and symlinks go with unlink; for a directory unlink fails and rmdir takes over. The
      // device directory itself is removed last, once it is empty.
      if (unlink(entry.c_str()) != 0) rmdir(entry.c_str());
    }
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

  void AddFile(const std::string& name) {
    // Track records the path before the file is made, so the destructor removes it even if writing
    // fails.
    std::ofstream(Track(name)) << "not a camera";
  }
  void AddDirectory(const std::string& name) {
    mkdir(Track(name).c_str(), 0700);
  }
  // A character device that is not a video device.
  void AddNullDevice(const std::string& name) {
    // The link resolves to a real character device, so the camera sees a device node named like a
    // video device that still cannot capture.
    if (symlink("/dev/null", Track(name).c_str()) != 0) ADD_FAILURE();
  }

 private:
  std::string Track(const std::string& name) {
    entries_.push_back(path_ + "/" + name);
    return entries_.back();
  }

  std::string path_;
  std::vector<std::string> entries_;
};

TEST(ComputerCamera, EmptyDeviceDirectoryHasNoCamera) {
  DeviceDir dir;
  ASSERT_FALSE(dir.path().empty());
  ComputerCamera camera(dir.path());
  ExpectNoCamera(&camera);
}

TEST(ComputerCamera, MissingDeviceDirectoryHasNoCamera) {
  ComputerCamera camera("/nonexistent/camera_test/dev");
  ExpectNoCamera(&camera);
}

// Nodes that are named like video devices but cannot capture are not counted
// and never opened for pictures.
TEST(ComputerCamera, NodesThatCannotCaptureAreNotCounted) {
  DeviceDir dir;
  ASSERT_FALSE(dir.path().empty());
  // video0 is a plain file, video1 the null device and video2 a directory; "video" and "videox"
  // have names without a trailing number.
  dir.AddFile("video0");
  dir.AddNullDevice("video1");
  dir.AddDirectory("video2");
  dir.AddFile("video");
  dir.AddFile("videox");
  ComputerCamera camera(dir.path());
  ExpectNoCamera(&camera);
}

TEST(ComputerCamera, CopiesAndAssignmentsStartClosed) {
  DeviceDir dir;
  ASSERT_FALSE(dir.path().empty());
  ComputerCamera original(dir.path());
  EXPECT_EQ(nullptr, original.QueryCameraFrame());
  ComputerCamera copy(original);
  ExpectNoCamera(&copy);
  ComputerCamera assigned("/nonexistent/camera_test/dev");
  assigned = original;
  // Assigning an object to itself must leave it behaving like a fresh, closed camera.
  assigned = assigned;
  ExpectNoCamera(&assigned);
  ExpectNoCamera(&original);
}

TEST(ComputerCamera, WorksThroughTheInterface) {
  DeviceDir dir;
  ASSERT_FALSE(dir.path().empty());
  // Every call goes through the base class, as does the destruction.
  std::unique_ptr<CameraInterface> camera =
      std::make_unique<ComputerCamera>(dir.path());
  ExpectNoCamera(camera.get());
}

}  // namespace
