#include "common/platform/linux/system_disk_linux.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace comm {
namespace platform {
namespace {

class DirectoryHandle {
 public:
  explicit DirectoryHandle(const std::string& path)
      : dir_(opendir(path.c_str())) {}
  ~DirectoryHandle() {
    if (dir_ != nullptr) closedir(dir_);
  }
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DirectoryHandle dir(path);
  if (dir.get() == nullptr) return names;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

bool IsPartOfDiskList(const std::string& name) {
  static const char* const kVirtual[] = {"loop", "ram", "zram", "dm-",
                                         "md",   "sr",  "fd",   "nbd"};
  for (const char* prefix : kVirtual) {
    if (name.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) {
      return false;
    }
  }
  return true;
}

// Kernel naming order: sda before sdb before sdaa.
bool KernelNameLess(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string DirectoryName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Whether a component of `path` is `prefix` followed by a number (a dotted
// one too, as FireWire units are named): "usb2" is the root hub under which
// every USB device sits.
bool HasNumberedComponent(const std::string& path, const std::string& prefix) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.size() > prefix.size() &&
        part.compare(0, prefix.size(), prefix) == 0 &&
        isdigit(static_cast<unsigned char>(part[prefix.size()])) &&
        part.find_first_not_of("0123456789.", prefix.size()) ==
            std::string::npos) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// The device number ("major:minor") and the source of the file system that
// is mounted on "/" last (a later mount hides an earlier one).
bool RootMountOf(const std::string& mountinfo, std::string* number,
                 std::string* type, std::string* source) {
  bool found = false;
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    std::string word;
    while (words >> word) fields.push_back(word);
    if (fields.size() < 5 || fields[4] != "/") continue;
    auto dash = std::find(fields.begin() + 5, fields.end(), "-");
    *number = fields[2];
    *type = dash != fields.end() && dash + 1 != fields.end() ? *(dash + 1) : "";
    *source =
        dash != fields.end() && dash + 2 < fields.end() ? *(dash + 2) : "";
    found = true;
  }
  return found;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return false;
  *content = bytes.str();
  return true;
}

bool PathExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Text up to a zero byte, without the line end that sysfs adds.
std::string FieldText(std::string text) {
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

SystemDisk::SystemDisk(std::string root) : root_(std::move(root)) {
  if (!root_.empty()) {
    char* real = realpath(root_.c_str(), nullptr);
    real_root_ = real != nullptr ? real : root_;
    free(real);
  }
}

std::string SystemDisk::Find(std::string* why) const {
  std::string disk = RootDisk(why);
  if (disk.empty()) {
    disk = FirstFixedDisk();
    *why += disk.empty() ? ", and there is no fixed physical disk"
                         : ", so the first fixed physical disk in kernel "
                           "name order: " +
                               BaseName(disk);
  }
  return disk;
}

// The sysfs path (below the fixture root) that `path` leads to through its
// links; empty when it leads nowhere or out of the root.
std::string SystemDisk::Resolve(const std::string& path) const {
  char* real = realpath(Path(path).c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string result = real;
  free(real);
  if (real_root_.empty()) return result;
  if (result.compare(0, real_root_.size(), real_root_) != 0 ||
      result.size() <= real_root_.size() || result[real_root_.size()] != '/') {
    return std::string();
  }
  return result.substr(real_root_.size());
}

// Why the disk at sysfs directory `disk` cannot be the system disk, or ""
// when it can: it must be physical and stay where it is.
std::string SystemDisk::Unfit(const std::string& disk) const {
  if (!IsPartOfDiskList(BaseName(disk)) || !PathExists(Path(disk + "/device")))
    return "not a physical disk";
  std::string text;
  if (ReadWholeFile(Path(disk + "/removable"), &text) && FieldText(text) == "1")
    return "removable";
  if (HasNumberedComponent(disk, "usb")) return "attached over USB";
  if (HasNumberedComponent(disk, "fw")) return "attached over FireWire";
  if (HasNumberedComponent(disk, "session")) return "a network (iSCSI) disk";
  if (ReadWholeFile(Path(disk + "/device/type"), &text) &&
      (FieldText(text) == "SD" || FieldText(text) == "SDIO"))
    return "an SD card";
  return std::string();
}

// Follows the block device at sysfs directory `dir` down to the disks
// beneath it: a partition to its disk, a device-mapper (LVM, LUKS) or md
// device through its slaves. `way` is told each step.
void SystemDisk::FollowDown(const std::string& dir, int depth,
                            std::vector<std::string>* disks,
                            std::string* way) const {
  *way += BaseName(dir);
  std::string disk = dir;
  if (PathExists(Path(dir + "/partition"))) {
    disk = DirectoryName(dir);
    *way += " on " + BaseName(disk);
  }
  std::vector<std::string> slaves = ListDirectory(Path(disk + "/slaves"));
  if (slaves.empty() || depth > 8) {
    disks->push_back(disk);
    return;
  }
  std::sort(slaves.begin(), slaves.end(), KernelNameLess);
  *way += " over ";
  for (size_t i = 0; i < slaves.size(); ++i) {
    if (i > 0) *way += " and ";
    const std::string below = Resolve(disk + "/slaves/" + slaves[i]);
    if (below.empty()) {
      *way += slaves[i];
    } else {
      FollowDown(below, depth + 1, disks, way);
    }
  }
}

// The sysfs directory of the block device mounted on "/", from its device
// number, or for file systems that report none (btrfs) from the device
// named as the mount's source.
std::string SystemDisk::RootDevice(std::string* described) const {
  std::string mountinfo;
  std::string number, type, source;
  if (!ReadWholeFile(Path("/proc/self/mountinfo"), &mountinfo) ||
      !RootMountOf(mountinfo, &number, &type, &source)) {
    *described = "the root file system cannot be found";
    return std::string();
  }
  *described =
      "the root file system (" + type + " " + source + ", " + number + ")";
  if (number.compare(0, 2, "0:") != 0) {
    return Resolve("/sys/dev/block/" + number);
  }
  static const std::string kDevices = "/dev/";
  static const std::string kMapped = "/dev/mapper/";
  if (source.compare(0, kMapped.size(), kMapped) == 0) {
    for (const std::string& name : ListDirectory(Path("/sys/block"))) {
      std::string text;
      if (ReadWholeFile(Path("/sys/block/" + name + "/dm/name"), &text) &&
          FieldText(text) == source.substr(kMapped.size())) {
        return Resolve("/sys/block/" + name);
      }
    }
    return std::string();
  }
  if (source.compare(0, kDevices.size(), kDevices) == 0 &&
      source.find('/', kDevices.size()) == std::string::npos) {
    return Resolve("/sys/class/block/" + source.substr(kDevices.size()));
  }
  return std::string();
}

// The fixed physical disk under the root file system; the first in kernel
// name order when it spans several (md RAID1, LVM over two disks). Empty,
// with `why`, when there is none.
std::string SystemDisk::RootDisk(std::string* why) const {
  std::string root = RootDevice(why);
  if (root.empty()) {
    *why += " is on no block device";
    return std::string();
  }
  std::vector<std::string> disks;
  std::string way;
  FollowDown(root, 0, &disks, &way);
  std::sort(disks.begin(), disks.end(),
            [](const std::string& a, const std::string& b) {
              return KernelNameLess(BaseName(a), BaseName(b));
            });
  std::string unfit;
  std::vector<std::string> fit;
  for (const std::string& disk : disks) {
    const std::string reason = Unfit(disk);
    if (reason.empty()) {
      fit.push_back(disk);
    } else {
      unfit += (unfit.empty() ? "" : ", ") + BaseName(disk) + " " + reason;
    }
  }
  if (fit.empty()) {
    *why += " is on " + way + ", and no fixed physical disk (" + unfit + ")";
    return std::string();
  }
  *why = BaseName(fit.front()) + " holds " + *why + ": " + way;
  if (fit.size() > 1) *why += "; the first of its disks in kernel name order";
  return fit.front();
}

// The rule when the root is on no fixed disk (a container's overlay, a
// network root): the first fixed physical disk in kernel name order.
std::string SystemDisk::FirstFixedDisk() const {
  std::vector<std::string> names = ListDirectory(Path("/sys/block"));
  std::sort(names.begin(), names.end(), KernelNameLess);
  for (const std::string& name : names) {
    const std::string disk = Resolve("/sys/block/" + name);
    if (!disk.empty() && Unfit(disk).empty()) return disk;
  }
  return std::string();
}

}  // namespace platform
}  // namespace comm
