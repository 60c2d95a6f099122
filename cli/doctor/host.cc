// varnoctl doctor: the log folder, the permissions of the library's own
// directory and the terminal identifier.

#include <string>
#include <vector>

#include "cli/doctor.h"
#include "cli/doctor/manifest.h"
#include "cli/doctor/report.h"
#include "common/config/ManagerConfig.h"
#include "common/fingerprint/fingerprint.h"
#include "common/logging/logging.h"
#include "common/platform/files.h"
#include "common/platform/log_output.h"

namespace varno {
namespace cli {
namespace {

// Whether the users who run the HIS can make their log files in the folder
// the libraries choose first. Run as root, the probe would pass anywhere:
// the owner and the mode say what the others may do.
void CheckLogFolder(const std::string& directory, Findings* findings) {
  // The log_dir value is read from the settings in `directory`; when it is empty, the libraries'
  // own first choice is checked, and this also changes the wording for a missing folder below.
  const std::string setting = ReadSettings(directory)->GetString("log_dir");
  const std::string elsewhere_zh =
      "，日志改写到各用户的 ~/.local/state/varno/log";
  const std::string elsewhere =
      ": each user's logs go to their own $XDG_STATE_HOME/varno/log "
      "(~/.local/state/varno/log) instead";
  std::string problem;
  // PreferredLogDirectory yields the folder the libraries would try first, or fills `problem` when
  // the setting itself cannot be used; a problem is reported before the folder is ever looked at.
  std::string folder = comm::PreferredLogDirectory(setting, &problem);
  // The returned path's last character is dropped before the folder is shown and examined; the
  // empty check keeps pop_back off an empty string, where its behaviour is undefined.
  if (!folder.empty()) folder.pop_back();
  if (!problem.empty()) {
    findings->push_back(
        Warn("log_dir " + Quoted(setting) + " 不可用" + elsewhere_zh,
             "log_dir " + Quoted(setting) + " cannot be used (" + problem +
                 ")" + elsewhere));
    return;
  }
  const comm::platform::PathFacts facts = comm::platform::StatPath(folder);
  // There are three wordings for a folder that cannot hold logs: something exists there but it is
  // no folder; nothing exists and log_dir is unset, so it is the default folder the package makes;
  // or nothing exists at a path the site chose.
  if (!facts.directory) {
    const std::string why = facts.exists ? "it is not a folder"
                            : setting.empty()
                                ? "it is missing; the package makes it"
                                : "it is missing";
    findings->push_back(Warn(
        "日志目录 " + folder + " 不可用" + elsewhere_zh,
        "log folder " + folder + " cannot be used (" + why + ")" + elsewhere));
    return;
  }
  // Without root, a real write probe answers for the user running doctor, so its result is
  // reported directly and the owner and mode are not consulted.
  if (!comm::platform::IsAdministrator()) {
    std::string reason;
    if (comm::platform::ProbeWritableDirectory(folder, &reason)) {
      findings->push_back(Ok("日志目录 " + folder + " 可写",
                             "log folder " + folder + " writable"));
    } else {
      findings->push_back(
          Warn("日志目录 " + folder + " 当前用户不可写" + elsewhere_zh,
               "log folder " + folder + " is not writable by this user (" +
                   reason + ")" + elsewhere));
    }
    return;
  }
  // As root the probe would succeed anywhere, so the verdict comes from the owner and mode alone,
  // and each message says so.
  const comm::platform::PathOwnership ownership =
      comm::platform::OwnershipOf(folder);
  const std::string judged = " (judged by owner and mode " + ownership.mode +
                             ", as doctor runs as root)";
  // The cases go in order. If others may not write, the warning says whether the group may also
  // write. If others may write but the sticky bit is missing, users can delete each other's logs.
  // Only when others may write and the sticky bit is set is the result Ok.
  if (!ownership.others_may_write) {
    findings->push_back(
        Warn("日志目录 " + folder + " 只有所有者可写（权限 " + ownership.mode +
                 "）" + elsewhere_zh,
             "log folder " + folder + " is writable by its owner" +
                 (ownership.group_may_write ? " and group" : "") + " alone" +
                 judged + elsewhere + " (chmod 3777 " + folder + ")"));
  } else if (!ownership.sticky) {
    findings->push_back(Warn(
        "日志目录 " + folder + " 用户可删除彼此的日志（权限 " + ownership.mode +
            "）",
        "log folder " + folder + " lets every user remove the others' logs" +
            judged + " (chmod +t " + folder + ")"));
  } else {
    findings->push_back(Ok(
        "日志目录 " + folder + " 所有用户可写（权限 " + ownership.mode + "）",
        "log folder " + folder + " writable by every user" + judged));
  }
}

}  // namespace

// The log folder findings come first, followed by one Fail or Ok for whether others may write the
// library's own directory.
Findings CheckFolders(const std::string& directory) {
  Findings findings;
  CheckLogFolder(directory, &findings);
  comm::platform::PathFacts own = comm::platform::StatPath(directory);
  if (own.others_may_write) {
    findings.push_back(
        Fail("目录 " + directory + " 所有用户可写，任何人都能替换库加载的代码",
             "directory " + directory +
                 " is writable by every user: anyone can replace the code the "
                 "library loads from it (chmod o-w)"));
  } else {
    findings.push_back(
        Ok("目录 " + directory + " 其他用户不可写",
           "directory " + directory + " not writable by other users"));
  }
  return findings;
}

Findings CheckIdentity(const comm::platform::MachineReader& reader) {
  Findings findings;
  std::string id;
  std::vector<comm::IdentifierPart> parts;
  std::string error;
  if (!comm::ExplainTerminalId(&id, &parts, &error, reader)) {
    findings.push_back(Warn("终端标识无法生成：" + error,
                            "no terminal identifier: " + error +
                                " (the library sends the placeholder)"));
    return findings;
  }
  std::string sources;
  // The parts are joined as "name from source", separated by "; ". For example, two parts give "a
  // from x; b from y" inside the Ok message.
  for (const comm::IdentifierPart& part : parts) {
    if (!sources.empty()) sources += "; ";
    sources += part.name + " from " + part.source;
  }
  findings.push_back(Ok("终端标识 " + id, "terminal identifier " + id + " (" +
                                              sources +
                                              "; varnoctl identity explains)"));
  return findings;
}

}  // namespace cli
}  // namespace varno
