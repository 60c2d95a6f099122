// The settings files beside the library, as an installer or an operator left
// them. The input up to its first zero byte is manifest.json; what follows
// it, when there is a zero byte, is manifest.json.user. A save changes only
// its key in any user file that reads as an object, and never touches one
// that does not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "common/config/ManagerConfig.h"
#include "common/json/json.h"

namespace {

// Writes each input as manifest.json, and optionally manifest.json.user, into one temporary
// directory, loads them with ManagerConfig, calls its getters, then saves one user value and
// checks the user file. Directory creates that directory once per process under a random name and
// removes it at exit; Write replaces a file's bytes. SaveUserValues must succeed exactly when the
// user file is absent or a JSON object of at most 1 MiB. On success a fresh config reads "boardid"
// and every other old member back unchanged; otherwise the file keeps its bytes.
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
  // Without a zero byte, split is npos, so substr(0, npos) takes the whole input as manifest.json.
  const size_t split = input.find('\0');
  const std::filesystem::path manifest = Directory() / "manifest.json";
  const std::filesystem::path user = Directory() / "manifest.json.user";
  Write(manifest, input.substr(0, split));
  std::error_code ignored;
  if (split == std::string::npos) {
    // Removing the user file keeps one from an earlier input from leaking into this run.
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
  // The field key and the reader DES key are never empty, whatever the manifests hold.
  if (config.GetFieldKey().empty() || config.GetReaderDesKey().empty()) {
    __builtin_trap();
  }
  config.IsThirdCard();
  config.IsXmlFormat();
  config.IsSettleXmlFormat();
  config.IsTestEnv();
  config.GetEcExpire();
  config.GetTimeout();
  const std::string before =
      split == std::string::npos ? std::string() : input.substr(split + 1);
  Json::Value parsed;
  // 1 << 20 is 1048576 bytes; a larger or non-object user file must make the save fail.
  const bool editable = split == std::string::npos ||
                        (before.size() <= (1 << 20) &&
                         comm::ParseJson(before, &parsed) && parsed.isObject());
  config.SetUserString("boardid", "fuzz");
  if (config.SaveUserValues() != editable) __builtin_trap();
  comm::config::ManagerConfig again(
      std::u16string(directory.begin(), directory.end()));
  if (editable) {
    if (again.GetString("boardid") != "fuzz") __builtin_trap();
    for (const std::string& key : parsed.getMemberNames()) {
      // Members of the old user file other than "boardid" must survive the save unchanged.
      if (key != "boardid" && !(again.Values()[key] == parsed[key])) {
        __builtin_trap();
      }
    }
  } else {
    std::ifstream file(user, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(file)), {});
    // A user file the save may not edit must still hold exactly its old bytes.
    if (after != before) __builtin_trap();
  }
  return 0;
}
