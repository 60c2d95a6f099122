#ifndef TESTS_COMMON_PLATFORM_MACHINE_TREE_H_
#define TESTS_COMMON_PLATFORM_MACHINE_TREE_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

// A fixture machine built in a temporary directory for one test, laid out as
// the kernel lays out sysfs: each block device is a directory under its
// hardware's place in /sys/devices, reached through relative links from
// /sys/block, /sys/class/block and /sys/dev/block, partitions inside their
// disk, device-mapper and md devices linking their slaves. A MachineReader
// whose root is `root()` reads it like a real machine. Removed on
// destruction.
namespace comm {
namespace testing {

class MachineTree {
 public:
  // A physical disk: `hardware` is its device's place below /sys/devices
  // ("pci0000:00/0000:00:1d.0/nvme/nvme0"); files named relative to the
  // disk's directory ("device/serial", "serial", "removable").
  struct Disk {
    std::string name;
    std::string hardware;
    std::string number;  // "major:minor"
    std::vector<std::pair<std::string, std::string>> files;
    // Partitions: name and device number.
    std::vector<std::pair<std::string, std::string>> partitions;
  };

  MachineTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "varno-machine-XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  }
  ~MachineTree() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  MachineTree(const MachineTree&) = delete;
  MachineTree& operator=(const MachineTree&) = delete;

  const std::string& root() const { return root_; }

  // Writes `content` to `path` (absolute within the machine) with `mode`,
  // making the directories on the way.
  void File(const std::string& path, const std::string& content,
            mode_t mode = 0644) {
    const std::filesystem::path file = root_ + path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    chmod(file.c_str(), mode);
  }

  // A relative link at `path` to `target` (both absolute within the
  // machine), as sysfs links are.
  void Link(const std::string& path, const std::string& target) {
    const std::filesystem::path link = root_ + path;
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_directory_symlink(
        std::filesystem::path(target).lexically_relative(
            std::filesystem::path(path).parent_path()),
        link);
  }

  // The root file system's line of /proc/self/mountinfo.
  void MountRoot(const std::string& number, const std::string& type,
                 const std::string& source) {
    File("/proc/self/mountinfo",
         "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
         "27 1 " +
             number + " / / rw,relatime shared:1 - " + type + " " + source +
             " rw\n"
             "28 27 0:25 / /tmp rw - tmpfs tmpfs rw\n");
  }

  // The disk's directory in /sys/devices.
  std::string AddDisk(const Disk& disk) {
    const std::string dir =
        "/sys/devices/" + disk.hardware + "/block/" + disk.name;
    Block(dir, disk.name, disk.number);
    Link(dir + "/device", "/sys/devices/" + disk.hardware);
    for (const auto& file : disk.files)
      File(dir + "/" + file.first, file.second);
    for (const auto& partition : disk.partitions) {
      const std::string part = dir + "/" + partition.first;
      File(part + "/dev", partition.second + "\n");
      File(part + "/partition", "1\n");
      Link("/sys/class/block/" + partition.first, part);
      Link("/sys/dev/block/" + partition.second, part);
    }
    return dir;
  }

  // A device-mapper (`dm_name` set) or md device over `slaves`, each a
  // disk or partition directory in /sys/devices.
  void AddStacked(const std::string& name, const std::string& number,
                  const std::string& dm_name,
                  const std::vector<std::string>& slaves) {
    const std::string dir = "/sys/devices/virtual/block/" + name;
    Block(dir, name, number);
    if (!dm_name.empty()) File(dir + "/dm/name", dm_name + "\n");
    for (const std::string& slave : slaves) {
      Link(dir + "/slaves/" + slave.substr(slave.rfind('/') + 1), slave);
    }
  }

 private:
  void Block(const std::string& dir, const std::string& name,
             const std::string& number) {
    File(dir + "/dev", number + "\n");
    Link("/sys/block/" + name, dir);
    Link("/sys/class/block/" + name, dir);
    Link("/sys/dev/block/" + number, dir);
  }

  std::string root_;
};

}  // namespace testing
}  // namespace comm

#endif  // TESTS_COMMON_PLATFORM_MACHINE_TREE_H_
