// One terminal identifier per machine, whoever asks: on this machine, as root
// and as an unprivileged user, the identifier that the loaded library sends
// with its login, the one varnoctl identity prints and the one made of what
// varnoTool declares are all the same.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/codec/crypto.h"
#include "common/platform/process.h"
#include "tests/support/simulator.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr char kNobody[] = "65534";

// The programs and the library copied into a directory every user may read
// and run (the build tree need not be), with a manifest pointing at the
// simulator and a writable home for each user. Removed afterwards.
class Installation {
 public:
  bool Prepare(const varno_test::SimulatorProcess& simulator) {
    if (path().empty()) return false;
    std::error_code failure;
    fs::permissions(path(), fs::perms(0755), failure);
    for (const fs::directory_entry& entry :
         fs::directory_iterator(VARNO_BIN_DIR, failure)) {
      const std::string name = entry.path().filename().string();
      const bool library =
          name.rfind("lib", 0) == 0 && entry.path().extension() == ".so";
      if (!library && name != "varnoctl" && name != "print_workstation") {
        continue;
      }
      fs::copy_file(entry.path(), path() / name, failure);
      if (failure) return false;
      fs::permissions(path() / name, fs::perms(0755), failure);
    }
    std::ofstream manifest(path() / "manifest.json");
    manifest << "{\"main_url\":\"" << simulator.business_url()
             << "\",\"settle_url\":\"" << simulator.settle_url()
             << "\",\"version\":\"v1.0.0\",\"timeout\":\"30\"}\n";
    manifest.close();
    fs::permissions(path() / "manifest.json", fs::perms(0644), failure);
    return !failure && manifest.good();
  }

  // A home of its own for one user, writable by everybody (the cookie file
  // and the log land there).
  std::string Home(const std::string& user) {
    const fs::path home = path() / ("home-" + user);
    std::error_code failure;
    fs::create_directory(home, failure);
    fs::permissions(home, fs::perms(0777), failure);
    return home.string();
  }

  const fs::path& path() const { return directory_.path(); }

 private:
  varno_test::TempDirectory directory_{"varno-identity"};
};

struct Outcome {
  bool ok = false;
  std::string output;
};

// Runs `program` of the installation with `args` as `user` ("" for this
// process's own), from that user's home, without a display.
Outcome RunAs(Installation* installation, const std::string& user,
              const std::string& program,
              const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (!user.empty()) {
    argv = {"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user,
            "--clear-groups"};
  }
  const std::string home = installation->Home(user.empty() ? "self" : user);
  const std::vector<std::string> env = {
      "/usr/bin/env", "-C", home, "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
      "HOME=" + home, "XDG_CACHE_HOME=" + home + "/.cache"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back((installation->path() / program).string());
  argv.insert(argv.end(), args.begin(), args.end());
  comm::platform::ProcessLimits limits;
  limits.timeout_ms = 60000;
  limits.max_output = 1 << 20;
  comm::platform::ProcessResult result;
  std::string error;
  Outcome run;
  run.ok = comm::platform::RunProcess(argv, limits, &result, &error) &&
           result.status == comm::platform::ProcessStatus::kExited &&
           result.exit_code == 0;
  run.output = run.ok ? result.output : error + result.output;
  return run;
}

// The value after "name" up to the line end in `text`; empty when absent.
std::string LineValue(const std::string& text, const std::string& name) {
  const size_t at = text.find(name);
  if (at == std::string::npos) return std::string();
  const size_t start = at + name.size();
  return text.substr(start, text.find('\n', start) - start);
}

// Every bke728 the library sent since the journal was last cleared.
std::set<std::string> SentTerminalIds(varno_test::SimulatorProcess* simulator) {
  std::set<std::string> ids;
  for (const varno_test::SimRequest& request : simulator->Journal()) {
    for (const Json::Value* holder :
         {&request.request, &request.request["data"]}) {
      if (holder->isObject() && (*holder)["bke728"].isString()) {
        ids.insert((*holder)["bke728"].asString());
      }
    }
  }
  return ids;
}

TEST(TerminalIdentifier, OneForRootAndForAnUnprivilegedUser) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can run the programs as another user "
                    "(setpriv); this test runs as uid "
                 << geteuid();
  }
  varno_test::SimulatorProcess simulator;
  std::string error;
  ASSERT_TRUE(
      simulator.Start(VARNO_SOURCE_DIR "/sim/scenarios/demo.json", {}, &error))
      << error;
  Installation installation;
  ASSERT_TRUE(installation.Prepare(simulator));
  const std::string library =
      (installation.path() / "libvarnostandard.so").string();

  std::map<std::string, std::string> identifiers;  // what -> identifier
  for (const std::string user : {"", kNobody}) {
    const std::string who = user.empty() ? "root" : "uid " + user;
    SCOPED_TRACE(who);

    ASSERT_TRUE(simulator.ClearJournal(&error)) << error;
    const Outcome login =
        RunAs(&installation, user, "varnoctl",
              {"--lib", library, "authorization", "demo_hospital", "demo123"});
    ASSERT_TRUE(login.ok) << login.output;
    const std::set<std::string> sent = SentTerminalIds(&simulator);
    ASSERT_EQ(1u, sent.size()) << login.output;
    identifiers[who + ": the library's login"] = *sent.begin();

    const Outcome identity =
        RunAs(&installation, user, "varnoctl", {"identity"});
    ASSERT_TRUE(identity.ok) << identity.output;
    identifiers[who + ": varnoctl identity"] =
        LineValue(identity.output, "terminal identifier: ");

    const Outcome tool = RunAs(&installation, user, "print_workstation", {});
    ASSERT_TRUE(tool.ok) << tool.output;
    identifiers[who + ": varnoTool's parts"] = comm::Md5Hex(
        LineValue(tool.output, "disk=") + LineValue(tool.output, "cpu=") +
        LineValue(tool.output, "board="));
  }
  const std::string expected = identifiers.begin()->second;
  EXPECT_EQ(32u, expected.size());
  for (const auto& [what, id] : identifiers) {
    EXPECT_EQ(expected, id) << what;
  }
}

}  // namespace
