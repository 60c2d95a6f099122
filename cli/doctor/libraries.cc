// varnoctl doctor: the card-reader and certificate libraries and the dialog
// program, looked for as the library looks for them.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/doctor.h"
#include "cli/doctor/manifest.h"
#include "cli/doctor/report.h"
#include "common/config/ManagerConfig.h"
#include "common/platform/files.h"
#include "common/platform/library.h"
#include "common/platform/loaded_libraries.h"
#include "common/platform/process.h"
#include "common/ui/dialog_program.h"
#include "common/ui/display.h"

namespace varno {
namespace cli {
namespace {

struct ReaderLibrary {
  const char* file;
  std::vector<const char*> functions;
};

// The card reader's drivers as the library looks for them.
const std::vector<ReaderLibrary>& ReaderLibraries() {
  namespace names = comm::platform;
  static const std::vector<ReaderLibrary> libraries = {
      {names::kReaderDeviceLibrary,
       {names::kReaderOpenDevice, names::kReaderCloseDevice,
        names::kReaderGetBindInfo, names::kReaderReadIdentifier,
        names::kReaderReadCardInfo, names::kReaderReadCardBas}},
      {names::kReaderCardLibrary,
       {names::kReaderGetCardNo, names::kReaderGetPsamId}},
      {names::kReaderDesLibrary, {names::kReaderTripleDes}},
  };
  return libraries;
}

// How long the program that shows the libraries' windows may take to say
// whether it can.
constexpr int kDialogProbeMs = 20000;

// Why code in `path` (a folder, or a library in one) must not be loaded:
// someone besides root and this user could have put it there. Empty when it
// may be loaded.
std::string LoadRefusal(const std::string& path) {
  std::string reason;
  if (comm::platform::SafeToLoadFrom(path, &reason)) return std::string();
  return reason;
}

// `directory` as a full path: doctor may be pointed at a folder relative to
// the working folder, where the library always knows its own by its full
// path.
std::string FullDirectory(const std::string& directory) {
  std::error_code ignored;
  const std::filesystem::path full =
      std::filesystem::absolute(directory, ignored);
  return full.empty() ? directory : full.string();
}

// Where the library looks for a reader or certificate library: `directory`
// (its own), then `reader_directory` (empty: none), then the system's search.
struct LibraryPlaces {
  std::string directory;
  std::string reader_directory;
};

// Loads `file` the way the library does, but never from a folder or file
// that others could change: sets `where` to the path that loaded. A library
// in the reader folder that the library skips as unsafe is added to
// `skipped`, with the reason, and the search goes on as the library's does.
bool LoadLike(const LibraryPlaces& places, const std::string& file,
              comm::platform::SharedLibrary* library, std::string* where,
              std::string* reason, std::vector<std::string>* skipped) {
  const std::string beside = places.directory + file;
  std::string failure;
  if (comm::platform::StatPath(beside).exists) {
    // The library itself would load it: doctor refuses, and says so.
    std::string refusal = LoadRefusal(FullDirectory(places.directory));
    std::string refused = places.directory;
    if (refusal.empty()) {
      refusal = LoadRefusal(FullDirectory(places.directory) + file);
      refused = beside;
    }
    if (!refusal.empty()) {
      *reason = "not loaded, since " + refused + " is " + refusal +
                ": anyone who can change it could run code as this user";
      return false;
    }
    if (comm::platform::SharedLibrary::Open(beside, library, &failure)) {
      *where = beside;
      return true;
    }
    *reason = failure;
    return false;
  }
  const std::string reader = places.reader_directory + file;
  if (!places.reader_directory.empty() &&
      comm::platform::StatPath(reader).exists) {
    std::string refusal = LoadRefusal(places.reader_directory);
    if (refusal.empty()) refusal = LoadRefusal(reader);
    if (refusal.empty()) {
      if (comm::platform::SharedLibrary::Open(reader, library, &failure)) {
        *where = reader;
        return true;
      }
      *reason = failure;
      return false;
    }
    skipped->push_back(reader + " (" + refusal + ")");
  }
  std::string ignored;
  if (comm::platform::SharedLibrary::Open(file, library, &ignored)) {
    *where = file + " (system search path)";
    return true;
  }
  *reason =
      "not in " + places.directory +
      (places.reader_directory.empty() ? std::string()
                                       : " nor in " + places.reader_directory) +
      " nor on the system's search path";
  return false;
}

void CheckLibrary(const LibraryPlaces& places, const std::string& file,
                  const std::vector<const char*>& functions,
                  const std::string& purpose_chinese,
                  const std::string& purpose_english, Findings* findings) {
  comm::platform::SharedLibrary library;
  std::string where;
  std::string reason;
  std::vector<std::string> skipped;
  bool loaded = LoadLike(places, file, &library, &where, &reason, &skipped);
  for (const std::string& path : skipped) {
    findings->push_back(
        Fail(path + " 其他用户可以改动，库不加载它，doctor 也不加载",
             path + " is skipped by the library and not loaded here: someone "
                    "besides root and this user could change it"));
  }
  if (!loaded) {
    findings->push_back(
        Fail(file + " 无法加载，" + purpose_chinese + "将失败：" + reason,
             file + " cannot be loaded, so " + purpose_english +
                 " fails: " + reason));
    return;
  }
  std::string missing;
  for (const char* function : functions) {
    std::string ignored;
    if (library.Symbol(function, &ignored) == nullptr) {
      missing += (missing.empty() ? "" : " ") + std::string(function);
    }
  }
  if (!missing.empty()) {
    findings->push_back(Fail(file + "（" + where + "）缺少函数 " + missing,
                             file + " at " + where + " lacks " + missing +
                                 ", so " + purpose_english + " fails"));
    return;
  }
  findings->push_back(
      Ok(file + " 已加载：" + where,
         file + " loads from " + where + " with " +
             std::to_string(functions.size()) +
             (functions.size() == 1 ? " function" : " functions")));
}

// The reader folder as the library judges it before it loads from it.
void CheckReaderFolder(const std::string& folder, bool set,
                       Findings* findings) {
  if (folder.empty()) return;
  comm::platform::PathFacts facts = comm::platform::StatPath(folder);
  if (!facts.exists) {
    if (set) {
      findings->push_back(
          Warn("读卡器目录 " + folder + " 不存在",
               "reader folder " + folder + " (reader_dir) does not exist"));
    } else {
      findings->push_back(Ok("无读卡器目录 " + folder,
                             "no reader folder " + folder +
                                 ": card-reader libraries come from beside "
                                 "the library or the system's search path"));
    }
    return;
  }
  std::string refusal = LoadRefusal(folder);
  if (refusal.empty()) {
    findings->push_back(Ok("读卡器目录 " + folder + " 只有 root 和本用户可改",
                           "reader folder " + folder +
                               " can be changed by root and this user only"));
  } else {
    findings->push_back(Fail(
        "读卡器目录 " + folder + " 不安全（" + refusal + "），库不从中加载",
        "reader folder " + folder + " is " + refusal +
            ": the library loads nothing from it (chown root, chmod 755)"));
  }
}

// The variable that names the display the dialogs would use.
std::string DisplayVariables() {
  std::string named;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') continue;
    if (!named.empty()) named += ", ";
    named += std::string(name) + "=" + value;
  }
  return named;
}

}  // namespace

Findings CheckLibraries(const std::string& directory) {
  Findings findings;
  const std::string setting = ReadSettings(directory)->GetString("reader_dir");
  const LibraryPlaces places = {directory,
                                comm::config::ReaderDirectory(setting)};
  CheckReaderFolder(places.reader_directory, !setting.empty(), &findings);
  for (const ReaderLibrary& reader : ReaderLibraries()) {
    CheckLibrary(places, reader.file, reader.functions, "读卡", "card reading",
                 &findings);
  }
  // The certificate library is looked for beside the library only.
  CheckLibrary({directory, std::string()}, comm::platform::kCertificateLibrary,
               {comm::platform::kCertificateFunction}, "电子凭证",
               "electronic certificate decoding", &findings);
  return findings;
}

Findings CheckUserInterface(const std::string& directory) {
  Findings findings;
  if (!comm::HasDisplay()) {
    findings.push_back(
        Warn("没有显示器（DISPLAY 未设置），需要对话框的调用会失败",
             "no display (DISPLAY, WAYLAND_DISPLAY and "
             "QT_QPA_PLATFORM are unset): calls that need a "
             "dialog fail"));
    return findings;
  }
  // The program is started once, as the libraries would start it, and says
  // whether it can show windows here.
  const std::string program = directory + comm::ui::kDialogProgramName;
  const std::string display = DisplayVariables();
  std::string refusal = LoadRefusal(FullDirectory(directory));
  if (refusal.empty() && comm::platform::StatPath(program).exists) {
    refusal =
        LoadRefusal(FullDirectory(directory) + comm::ui::kDialogProgramName);
  }
  if (!refusal.empty()) {
    findings.push_back(Fail(std::string(comm::ui::kDialogProgramName) +
                                " 未启动：目录或程序其他用户可以改动",
                            program +
                                " not started, since someone besides "
                                "root and this user could change it (" +
                                refusal + ")"));
    return findings;
  }
  comm::platform::ProcessLimits limits;
  limits.timeout_ms = kDialogProbeMs;
  comm::platform::ProcessResult result;
  std::string error;
  if (!comm::platform::StatPath(program).exists ||
      !comm::platform::RunProcess({program, "--probe"}, limits, &result,
                                  &error)) {
    const std::string why = error.empty() ? "it is missing" : error;
    findings.push_back(Warn(std::string(comm::ui::kDialogProgramName) +
                                " 无法启动，对话框不能显示：" + why,
                            program + " cannot be started (" + why +
                                "): calls that need a dialog fail"));
    return findings;
  }
  std::string said = result.output;
  said = said.substr(0, said.find('\n'));
  if (result.status == comm::platform::ProcessStatus::kExited &&
      result.exit_code == 0 && said.rfind("ok ", 0) == 0) {
    findings.push_back(
        Ok("对话框可以显示（" + display + "）",
           program + " shows windows on " + display + ": " + said.substr(3)));
    return findings;
  }
  if (said.rfind("fatal ", 0) == 0) said = said.substr(6);
  if (said.empty()) {
    said =
        result.status == comm::platform::ProcessStatus::kTimedOut
            ? "no answer within " + std::to_string(kDialogProbeMs / 1000) + " s"
            : "it ended without a word";
  }
  findings.push_back(
      Warn("对话框无法显示（" + display + "），需要对话框的调用会失败：" + said,
           program + " cannot show windows on " + display + " (" + said +
               "): calls that need a dialog fail"));
  return findings;
}

}  // namespace cli
}  // namespace varno
