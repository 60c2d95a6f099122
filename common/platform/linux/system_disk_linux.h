#ifndef COMMON_PLATFORM_LINUX_SYSTEM_DISK_LINUX_H_
#define COMMON_PLATFORM_LINUX_SYSTEM_DISK_LINUX_H_

// Internal to the platform layer: included only by its Linux sources. The
// walk from the root file system to the fixed physical disk that holds it,
// and the reads of sysfs it shares with the machine reader.

#include <string>
#include <vector>

namespace comm {
namespace platform {

bool ReadWholeFile(const std::string& path, std::string* content);

bool PathExists(const std::string& path);

// Text up to a zero byte, without the line end that sysfs adds.
std::string FieldText(std::string text);

std::string BaseName(const std::string& path);

// The system disk of the machine whose files are below `root` (empty for
// this machine; a fixture tree in tests). Paths it returns and takes are
// the machine's own, without the root.
class SystemDisk {
 public:
  explicit SystemDisk(std::string root);

  // The sysfs directory of the fixed physical disk under the root file
  // system, else of the first fixed physical disk in kernel name order;
  // empty when there is none. `why` tells which, and how it was found.
  std::string Find(std::string* why) const;

 private:
  std::string Path(const std::string& absolute) const {
    return root_ + absolute;
  }
  std::string Resolve(const std::string& path) const;
  std::string Unfit(const std::string& disk) const;
  void FollowDown(const std::string& dir, int depth,
                  std::vector<std::string>* disks, std::string* way) const;
  std::string RootDevice(std::string* described) const;
  std::string RootDisk(std::string* why) const;
  std::string FirstFixedDisk() const;

  const std::string root_;
  // The root with its links resolved, so resolved paths can be told apart
  // from it.
  std::string real_root_;
};

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_LINUX_SYSTEM_DISK_LINUX_H_
