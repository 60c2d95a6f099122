// The settings files beside the library, as an installer or an operator left
// them. The input up to its first zero byte is manifest.json; what follows
// it, when there is a zero byte, is manifest.json.user.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/config/ManagerConfig.h"

namespace {

const std::filesystem::path& Directory() {
  static const std::filesystem::path* directory = [] {
    std::random_device random;
    auto* path = new std::filesystem::path(
        std::filesystem::temp_directory_path() /
        ("varno-fuzz-manifest-" + std::to_string(random())));
    std::filesystem::create_directories(*path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Directory(), ignored);
    });
    return path;
  }();
  return *directory;
}

void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::filesystem::path manifest = Directory() / "manifest.json";
  const std::filesystem::path user = Directory() / "manifest.json.user";
  Write(manifest, input.substr(0, split));
  std::error_code ignored;
  if (split == std::string::npos) {
    std::filesystem::remove(user, ignored);
  } else {
    Write(user, input.substr(split + 1));
  }

  const std::string directory = Directory().string() + "/";
  comm::config::ManagerConfig config(
      std::u16string(directory.begin(), directory.end()));
  config.Values();
  config.GetMainUrl();
  config.GetSettleUrl();
  config.GetEcUrl();
  config.GetVersion();
  config.GetDeviceType();
  config.GetSscCity();
  config.GetSlot();
  config.GetCardUser();
  config.GetCardPwd();
  config.GetHotHwCollect();
  config.GetDeptId();
  config.GetEcCacheExclude();
  if (config.GetFieldKey().empty() || config.GetReaderDesKey().empty()) {
    __builtin_trap();
  }
  config.IsThirdCard();
  config.IsXmlFormat();
  config.IsSettleXmlFormat();
  config.IsTestEnv();
  config.GetEcExpire();
  config.GetTimeout();
  // The operator's own settings are written back over whatever was read.
  config.SetUserString("boardid", "fuzz");
  if (!config.SaveUserValues()) __builtin_trap();
  return 0;
}
