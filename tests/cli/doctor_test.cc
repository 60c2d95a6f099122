// varnoctl doctor end to end: the real program checks a directory set up
// like the demo's (the built libraries, the simulated card readers, a
// manifest pointing at a running simulator), then the same directory broken
// one way at a time.

#include "cli/doctor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/options.h"
#include "common/json/json.h"
#include "common/platform/process.h"
#include "common/settlements/SettlementJournal.h"
#include "tests/cli/command_run.h"
#include "tests/support/ended_process.h"
#include "tests/support/environment.h"
#include "tests/support/simulator.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string Manifest(const std::string& main_url, const std::string& settle_url,
                     const std::string& extra = "") {
  return "{\"main_url\":\"" + main_url + "\",\"settle_url\":\"" + settle_url +
         "\",\"version\":\"v1.0.0\",\"timeout\":\"30\"" + extra + "}\n";
}

// The libraries of bin/ and the three simulated card readers, linked in.
bool LinkLibraries(const fs::path& directory) {
  std::error_code failure;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(VARNO_BIN_DIR, failure)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("lib", 0) != 0 || entry.path().extension() != ".so") {
      continue;
    }
    fs::create_symlink(entry.path(), directory / name, failure);
    if (failure) return false;
  }
  for (const char* reader :
       {"libfzyktclient.so", "libfjinterFace.so", "libDesAlgo.so"}) {
    fs::create_symlink(fs::path(VARNO_CARDREADER_SIM_DIR) / reader,
                       directory / reader, failure);
    if (failure) return false;
  }
  return true;
}

using DoctorRun = varno_test::CommandRun;

// Runs `argv` (a varnoctl doctor command line) and takes its output.
DoctorRun RunDoctor(const std::vector<std::string>& argv) {
  return varno_test::RunCommand(argv, 60000);
}

// `display` names the platform the dialogs would use ("QT_QPA_PLATFORM=...");
// by default there is none, so that the test does not depend on the
// machine's.
// `options` follow the directory.
DoctorRun Doctor(const fs::path& directory, const std::string& display = "",
                 const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {"env",
                                   "-u",
                                   "DISPLAY",
                                   "-u",
                                   "WAYLAND_DISPLAY",
                                   "-u",
                                   "QT_QPA_PLATFORM",
                                   "-u",
                                   "VARNO_MANIFEST"};
  if (!display.empty()) argv.push_back(display);
  argv.insert(argv.end(), {VARNO_BIN_DIR "/varnoctl", "doctor", "--dir",
                           directory.string()});
  argv.insert(argv.end(), options.begin(), options.end());
  return RunDoctor(argv);
}

// The first line of `output` that starts with `verdict` and holds `text`,
// where a "*" in `text` stands for any words (the parser's own, say); empty
// when there is none.
std::string FindLine(const std::string& output, const std::string& verdict,
                     const std::string& text) {
  const size_t star = text.find('*');
  const std::string before = text.substr(0, star);
  const std::string after =
      star == std::string::npos ? std::string() : text.substr(star + 1);
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    size_t at = line.find(before);
    if (line.compare(0, verdict.size(), verdict) == 0 &&
        at != std::string::npos &&
        line.find(after, at + before.size()) != std::string::npos) {
      return line;
    }
    start = end + 1;
  }
  return std::string();
}

// A port nothing listens on: one the simulator had and gave up.
int ClosedPort() {
  varno_test::SimulatorProcess gone;
  if (!gone.Start("")) return -1;
  int port = gone.port();
  gone.Stop();
  return port;
}

TEST(Doctor, NamesEachBrokenSetUpInOneLine) {
  varno_test::SimulatorProcess simulator;
  std::string error;
  ASSERT_TRUE(
      simulator.Start(VARNO_SOURCE_DIR "/sim/scenarios/demo.json", {}, &error))
      << error;
  const std::string main_url = simulator.business_url();
  const std::string settle_url = simulator.settle_url();
  const int closed = ClosedPort();
  ASSERT_GT(closed, 0);
  const std::string closed_url =
      "http://127.0.0.1:" + std::to_string(closed) + "/";

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> breakage;
    int exit_code;
    // A line of the output starts with the verdict and holds this text.
    std::string verdict;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"demo set-up", [](const fs::path&) {}, 0, "ok  ",
       "main_url " + main_url + ": TCP connected in"},
      {"demo set-up: the service's clock", [](const fs::path&) {}, 0, "ok  ",
       "settle_url " + settle_url + ": clock difference "},
      {"demo set-up: the HIS code page", [](const fs::path&) {}, 0, "ok  ",
       "HIS code page * from the environment's locale"},
      {"his_code_page set",
       [&](const fs::path& d) {
         Write(d / "manifest.json",
               Manifest(main_url, settle_url, ",\"his_code_page\":\"cp936\""));
       },
       0, "ok  ", "HIS code page GBK from his_code_page in DIR/manifest.json"},
      {"his_code_page that names no set",
       [&](const fs::path& d) {
         Write(d / "manifest.json",
               Manifest(main_url, settle_url, ",\"his_code_page\":\"GBKK\""));
       },
       1, "FAIL",
       "his_code_page \"GBKK\" in DIR/manifest.json is no character set this "
       "system can convert"},
      {"no manifest",
       [](const fs::path& d) { fs::remove(d / "manifest.json"); }, 1, "FAIL",
       "no manifest at DIR/manifest.json (missing)"},
      {"manifest that is no JSON",
       [](const fs::path& d) { Write(d / "manifest.json", "{\"main_url\":"); },
       1, "FAIL", "manifest DIR/manifest.json is not valid JSON: * Line 1"},
      {"misspelt key",
       [&](const fs::path& d) {
         Write(d / "manifest.json",
               Manifest(main_url, settle_url, ",\"ec_expier\":\"10\""));
       },
       0, "warn", "unknown setting \"ec_expier\": did you mean \"ec_expire\"?"},
      {"numeric timeout",
       [&](const fs::path& d) {
         Write(d / "manifest.json",
               "{\"main_url\":\"" + main_url + "\",\"settle_url\":\"" +
                   settle_url + "\",\"version\":\"v1.0.0\",\"timeout\":3}");
       },
       0, "warn",
       "setting \"timeout\" is a number, which the library ignores: the "
       "default is used; write it as text: \"timeout\": \"3\" "
       "(DIR/manifest.json)"},
      {"settlement journal kept for no day",
       [&](const fs::path& d) {
         Write(d / "manifest.json", Manifest(main_url, settle_url,
                                             ",\"settle_journal_days\":\"0\""));
       },
       1, "FAIL",
       "setting settle_journal_days \"0\" is zero (1 to 3650): the library "
       "uses 180 days"},
      {"settlement journal of a kind there is not",
       [&](const fs::path& d) {
         Write(d / "manifest.json",
               Manifest(main_url, settle_url, ",\"settle_journal\":\"all\""));
       },
       0, "warn",
       "settle_journal \"all\" is none of \"full\", \"outcome\", \"off\" "
       "(DIR/manifest.json): the library keeps \"full\""},
      {"the user file's address, which the library uses",
       [&](const fs::path& d) {
         Write(d / "manifest.json.user",
               "{\"main_url\":\"" + closed_url + "\"}");
       },
       1, "FAIL", "main_url " + closed_url + ": TCP connection failed"},
      {"each value with the file it comes from",
       [&](const fs::path& d) {
         fs::create_directory(d / "manifest.d");
         Write(d / "manifest.d" / "10-ward.json", "{\"timeout\":\"45\"}");
       },
       0, "ok  ", "setting timeout = \"45\" from DIR/manifest.d/10-ward.json"},
      {"a drop-in that is no JSON",
       [&](const fs::path& d) {
         fs::create_directory(d / "manifest.d");
         Write(d / "manifest.d" / "10-ward.json", "{\"timeout\":");
       },
       1, "FAIL",
       "drop-in settings DIR/manifest.d/10-ward.json is not valid JSON: "},
      {"the file to edit behind the link",
       [&](const fs::path& d) {
         fs::create_directory(d / "etc");
         fs::rename(d / "manifest.json", d / "etc" / "manifest.json");
         fs::create_symlink("etc/manifest.json", d / "manifest.json");
       },
       0, "ok  ", "site settings DIR/etc/manifest.json read"},
      {"a manifest that is a symbolic-link loop",
       [](const fs::path& d) {
         fs::remove(d / "manifest.json");
         fs::create_symlink("manifest.json", d / "manifest.json");
       },
       1, "FAIL", "no manifest at DIR/manifest.json (a symbolic-link loop)"},
      {"the package's version hidden by the site's",
       [](const fs::path& d) {
         Write(d / "manifest.package.json", "{\"version\":\"v1.0.1\"}");
       },
       0, "warn",
       "version v1.0.0 from DIR/manifest.json overrides the installed "
       "package's \"v1.0.1\" (DIR/manifest.package.json)"},
      {"the package's version",
       [&](const fs::path& d) {
         Write(d / "manifest.package.json", "{\"version\":\"v1.0.1\"}");
         Write(d / "manifest.json", "{\"main_url\":\"" + main_url +
                                        "\",\"settle_url\":\"" + settle_url +
                                        "\"}");
       },
       0, "ok  ", "version v1.0.1 (DIR/manifest.package.json)"},
      {"a copy dpkg left beside the site's file",
       [&](const fs::path& d) {
         Write(d / "manifest.json.dpkg-dist", Manifest(main_url, settle_url));
       },
       0, "warn",
       "DIR/manifest.json.dpkg-dist lies beside DIR/manifest.json: the "
       "package's newer copy"},
      {"timeout out of range",
       [&](const fs::path& d) {
         Write(d / "manifest.json",
               Manifest(main_url, settle_url, ",\"max_reply_bytes\":\"0\""));
       },
       1, "FAIL",
       "setting max_reply_bytes \"0\" is zero (1 to 1073741824): the library "
       "uses 67108864 bytes"},
      {"version of another form",
       [&](const fs::path& d) {
         Write(d / "manifest.json",
               "{\"main_url\":\"" + main_url + "\",\"settle_url\":\"" +
                   settle_url + "\",\"version\":\"1.5\"}");
       },
       1, "FAIL", "version \"1.5\" is not of the form v1.2.3"},
      {"empty settle_url",
       [&](const fs::path& d) {
         Write(d / "manifest.json", Manifest(main_url, ""));
       },
       1, "FAIL", "settle_url is not set in DIR/manifest.json"},
      {"wrong port",
       [&](const fs::path& d) {
         Write(d / "manifest.json", Manifest(closed_url, settle_url));
       },
       1, "FAIL", "main_url " + closed_url + ": TCP connection failed"},
      {"missing reader library",
       [](const fs::path& d) { fs::remove(d / "libDesAlgo.so"); }, 1, "FAIL",
       "libDesAlgo.so cannot be loaded, so card reading fails: not in DIR/"},
      {"reader library without its function",
       [](const fs::path& d) {
         fs::remove(d / "libDesAlgo.so");
         fs::create_symlink(fs::path(VARNO_CARDREADER_SIM_DIR) /
                                "without-TrippleDES/libDesAlgo.so",
                            d / "libDesAlgo.so");
       },
       1, "FAIL", "libDesAlgo.so at DIR/libDesAlgo.so lacks TrippleDES"},
      {"log folder under /usr",
       [&](const fs::path& d) {
         Write(d / "manifest.json",
               Manifest(main_url, settle_url,
                        ",\"log_dir\":\"/usr/lib/varno/log\""));
       },
       0, "warn",
       "log_dir \"/usr/lib/varno/log\" cannot be used (/usr holds the "
       "installed software, never its logs): each user's logs go to"},
      {"directory writable by others",
       [](const fs::path& d) {
         fs::permissions(d, fs::perms::others_write, fs::perm_options::add);
       },
       1, "FAIL", "directory DIR/ is writable by every user"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    varno_test::TempDirectory directory("varnoctl-doctor");
    ASSERT_FALSE(directory.path().empty());
    ASSERT_TRUE(LinkLibraries(directory.path()));
    Write(directory.path() / "manifest.json", Manifest(main_url, settle_url));
    c.breakage(directory.path());

    DoctorRun run = Doctor(directory.path());
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    std::string line = c.line;
    for (size_t at = line.find("DIR"); at != std::string::npos;
         at = line.find("DIR")) {
      line.replace(at, 3, directory.path().string());
    }
    EXPECT_FALSE(FindLine(run.output, c.verdict, line).empty())
        << c.verdict << " ... " << line << "\nin:\n" << run.output;
  }

  // Addresses are probed, never sent a business request.
  const std::vector<varno_test::SimRequest> journal = simulator.Journal();
  EXPECT_FALSE(journal.empty());
  for (const varno_test::SimRequest& request : journal) {
    EXPECT_EQ(request.method, "HEAD") << request.path;
  }
}

// The dialog program is started once, as the libraries start it, and says
// whether it can show windows with the display the HIS has.
TEST(Doctor, AsksTheDialogProgramWhetherWindowsCanBeShown) {
  const struct {
    const char* name;
    bool program;
    const char* display;
    const char* verdict;
    const char* line;
  } cases[] = {
      {"no display", true, "", "warn",
       "no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)"},
      {"a platform that works", true, "QT_QPA_PLATFORM=offscreen", "ok  ",
       "DIR/varno-dialogs shows windows on QT_QPA_PLATFORM=offscreen: "
       "offscreen "},
      {"a platform that is not installed", true,
       "QT_QPA_PLATFORM=varno-no-such", "warn",
       "DIR/varno-dialogs cannot show windows on "
       "QT_QPA_PLATFORM=varno-no-such (cannot show windows: Could not find "
       "the Qt platform plugin \"varno-no-such\""},
      {"an X server nobody runs", true, "DISPLAY=:987", "warn",
       "DIR/varno-dialogs cannot show windows on DISPLAY=:987 (cannot connect "
       "to the display \":987\")"},
      {"no dialog program", false, "QT_QPA_PLATFORM=offscreen", "warn",
       "DIR/varno-dialogs cannot be started (it is missing)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    varno_test::TempDirectory directory("varnoctl-doctor");
    ASSERT_FALSE(directory.path().empty());
    ASSERT_TRUE(LinkLibraries(directory.path()));
    if (c.program) {
      fs::create_symlink(fs::path(VARNO_BIN_DIR) / "varno-dialogs",
                         directory.path() / "varno-dialogs");
    }
    Write(directory.path() / "manifest.json",
          Manifest("http://127.0.0.1:9/", "http://127.0.0.1:9/settle"));
    const DoctorRun run = Doctor(directory.path(), c.display);
    std::string line = c.line;
    const size_t at = line.find("DIR");
    if (at != std::string::npos) {
      line.replace(at, 3, directory.path().string());
    }
    EXPECT_FALSE(FindLine(run.output, c.verdict, line).empty())
        << c.verdict << " ... " << line << "\nin:\n" << run.output;
  }
}

TEST(Doctor, NamesTheSelfSignedCertificateOfATlsService) {
  varno_test::TempDirectory keys("varnoctl-doctor");
  const std::string cert = (keys.path() / "cert.pem").string();
  const std::string key = (keys.path() / "key.pem").string();
  comm::platform::ProcessResult made;
  std::string error;
  ASSERT_TRUE(comm::platform::RunProcess(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
       "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj",
       "/CN=doctor-test", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
       key, "-out", cert},
      {}, &made, &error))
      << error;
  ASSERT_EQ(made.exit_code, 0) << made.output;

  varno_test::SimulatorProcess simulator;
  ASSERT_TRUE(simulator.StartTls("", cert, key, &error)) << error;
  varno_test::TempDirectory directory("varnoctl-doctor");
  ASSERT_TRUE(LinkLibraries(directory.path()));
  Write(directory.path() / "manifest.json",
        Manifest(simulator.business_url(), simulator.settle_url()));

  DoctorRun run = Doctor(directory.path());
  EXPECT_EQ(run.exit_code, 1) << run.output;
  const std::string line =
      FindLine(run.output, "FAIL",
               "main_url " + simulator.business_url() +
                   ": TLS certificate refused: *self-signed");
  ASSERT_FALSE(line.empty()) << run.output;
  EXPECT_NE(line.find("(subject CN = doctor-test; issuer CN = doctor-test; "
                      "expires "),
            std::string::npos)
      << line;
}

// A reader library that someone besides root and the running user could
// have put in place is never loaded, whether it lies beside the library or
// in the reader folder: its constructor would leave a mark.
TEST(Doctor, LoadsNothingFromAFolderOthersCanChange) {
  const struct {
    const char* name;
    bool in_reader_folder;
    fs::perms mode;
    uid_t owner;  // 0: as made
    bool loaded;
    const char* verdict;
    const char* line;
  } cases[] = {
      {"own folder of root's", false, fs::perms(0755), 0, true, "FAIL",
       "libfzyktclient.so at DIR/libfzyktclient.so lacks ykt_opendevice"},
      {"own folder every user may write", false, fs::perms(0777), 0, false,
       "FAIL",
       "libfzyktclient.so cannot be loaded, so card reading fails: not "
       "loaded, since DIR/ is writable by every user"},
      {"own folder its group may write", false, fs::perms(0775), 0, false,
       "FAIL",
       "libfzyktclient.so cannot be loaded, so card reading fails: not "
       "loaded, since DIR/ is writable by its group"},
      {"own folder every user may write: no dialog program", false,
       fs::perms(0777), 0, false, "FAIL",
       "DIR/varno-dialogs not started, since someone besides root and this "
       "user could change it (writable by every user)"},
      {"reader folder of root's", true, fs::perms(0755), 0, true, "ok  ",
       "reader folder READERS/ can be changed by root and this user only"},
      {"reader folder every user may write", true, fs::perms(0777), 0, false,
       "FAIL",
       "reader folder READERS/ is writable by every user: the library loads "
       "nothing from it"},
      {"reader folder of another user's", true, fs::perms(0755), 65534, false,
       "FAIL",
       "READERS/libfzyktclient.so (owned by user 65534, who is neither root "
       "nor this user (0)) is skipped by the library"},
  };
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, as a site's administrator runs it";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    varno_test::TempDirectory directory("varnoctl-doctor");
    varno_test::TempDirectory readers("varnoctl-readers");
    varno_test::TempDirectory marks("varnoctl-mark");
    ASSERT_FALSE(readers.path().empty());
    ASSERT_TRUE(LinkLibraries(directory.path()));
    fs::create_symlink(fs::path(VARNO_BIN_DIR) / "varno-dialogs",
                       directory.path() / "varno-dialogs");
    const fs::path target =
        (c.in_reader_folder ? readers.path() : directory.path()) /
        "libfzyktclient.so";
    fs::remove(directory.path() / "libfzyktclient.so");
    fs::copy_file(VARNO_LOAD_MARK_LIBRARY, target);
    Write(directory.path() / "manifest.json",
          Manifest("http://127.0.0.1:9/", "http://127.0.0.1:9/settle",
                   ",\"reader_dir\":\"" + readers.path().string() + "\""));
    const fs::path folder =
        c.in_reader_folder ? readers.path() : directory.path();
    fs::permissions(folder, c.mode);
    if (c.owner != 0) {
      ASSERT_EQ(0, chown(folder.c_str(), c.owner, 0));
    }
    const fs::path mark = marks.path() / "loaded";
    varno_test::SetEnvironment("VARNO_TEST_LOAD_MARK", mark.string());
    const DoctorRun run = Doctor(directory.path(), "QT_QPA_PLATFORM=offscreen");
    varno_test::SetEnvironment("VARNO_TEST_LOAD_MARK", "");

    EXPECT_EQ(c.loaded, fs::exists(mark)) << run.output;
    EXPECT_EQ(1, run.exit_code) << run.output;
    std::string line = c.line;
    for (const auto& [word, path] :
         {std::pair<std::string, fs::path>{"READERS", readers.path()},
          {"DIR", directory.path()}}) {
      for (size_t at = line.find(word); at != std::string::npos;
           at = line.find(word)) {
        line.replace(at, word.size(), path.string());
      }
    }
    EXPECT_FALSE(FindLine(run.output, c.verdict, line).empty())
        << c.verdict << " ... " << line << "\nin:\n"
        << run.output;
  }
}

// Addresses may carry a user and password; no line shows the password, the
// probes that fail included.
TEST(Doctor, NeverPrintsThePasswordOfAnAddress) {
  varno_test::SimulatorProcess simulator;
  std::string error;
  ASSERT_TRUE(simulator.Start("", {}, &error)) << error;
  const int closed = ClosedPort();
  ASSERT_GT(closed, 0);
  const std::string port = std::to_string(simulator.port());
  varno_test::TempDirectory directory("varnoctl-doctor");
  ASSERT_TRUE(LinkLibraries(directory.path()));
  Write(directory.path() / "manifest.json",
        Manifest("http://his:Secret-7%40x@127.0.0.1:" + port + "/",
                 "http://his:Secret-7%40x@127.0.0.1:" + port + "/settle",
                 ",\"ec_url\":\"http://ec:Secret-7%40x@127.0.0.1:" +
                     std::to_string(closed) + "/\""));

  const DoctorRun run = Doctor(directory.path());
  EXPECT_EQ(std::string::npos, run.output.find("Secret-7")) << run.output;
  EXPECT_FALSE(FindLine(run.output, "ok  ",
                        "main_url http://his:***@127.0.0.1:" + port +
                            "/: TCP connected in")
                   .empty())
      << run.output;
  EXPECT_FALSE(FindLine(run.output, "FAIL",
                        "ec_url http://ec:***@127.0.0.1:" +
                            std::to_string(closed) + "/: TCP connection failed")
                   .empty())
      << run.output;
}

// For fleet tools: one JSON document with every finding and each setting's
// origin, here of a test manifest that VARNO_MANIFEST names.
TEST(Doctor, JsonDocumentWithTheSettingsAndTheirOrigins) {
  varno_test::TempDirectory directory("varnoctl-doctor");
  ASSERT_TRUE(LinkLibraries(directory.path()));
  const fs::path& d = directory.path();
  Write(d / "manifest.package.json", "{\"version\":\"v1.0.1\"}");
  Write(d / "manifest.json", Manifest("http://127.0.0.1:9/", ""));
  fs::create_directory(d / "test");
  Write(d / "test" / "his.json",
        "{\"main_url\":\"http://user:secret@127.0.0.1:9/\","
        "\"card_pwd\":\"123456\",\"timeout\":5}");

  const DoctorRun run = Doctor(
      d, "VARNO_MANIFEST=" + (d / "test" / "his.json").string(), {"--json"});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  Json::Value document;
  ASSERT_TRUE(comm::ParseJson(run.output, &document)) << run.output;
  EXPECT_FALSE(document["usable"].asBool());
  const Json::Value& settings = document["settings"];
  EXPECT_EQ(settings["version"]["value"].asString(), "v1.0.1");
  EXPECT_EQ(settings["version"]["origin"].asString(),
            (d / "manifest.package.json").string());
  EXPECT_EQ(settings["main_url"]["value"].asString(),
            "http://user:***@127.0.0.1:9/");
  EXPECT_EQ(settings["main_url"]["origin"].asString(),
            (d / "test" / "his.json").string());
  EXPECT_EQ(settings["card_pwd"]["value"].asString(), "(set, not shown)");
  EXPECT_EQ(settings["timeout"]["value"].asInt(), 5);
  EXPECT_FALSE(settings.isMember("settle_url"));  // manifest.json is not read
  bool named_variable = false;
  bool warned_number = false;
  for (const Json::Value& finding : document["findings"]) {
    const std::string english = finding["english"].asString();
    EXPECT_FALSE(finding["chinese"].asString().empty()) << english;
    if (english.rfind("VARNO_MANIFEST names", 0) == 0) named_variable = true;
    if (finding["level"] == "warn" &&
        english.rfind("setting \"timeout\" is a number", 0) == 0) {
      warned_number = true;
    }
  }
  EXPECT_TRUE(named_variable) << run.output;
  EXPECT_TRUE(warned_number) << run.output;
  EXPECT_EQ(document["files"][1]["role"].asString(), "site");
  EXPECT_EQ(document["files"][1]["path"].asString(),
            (d / "test" / "his.json").string());
}

// An https:// address of a port that speaks plain HTTP is no certificate
// problem: the line says so and what to write instead.
TEST(Doctor, NamesAPlainHttpPortGivenAsHttps) {
  varno_test::SimulatorProcess simulator;
  std::string error;
  ASSERT_TRUE(
      simulator.Start(VARNO_SOURCE_DIR "/sim/scenarios/demo.json", {}, &error))
      << error;
  std::string https_url = simulator.business_url();
  ASSERT_EQ(0u, https_url.find("http://"));
  https_url.insert(4, "s");
  varno_test::TempDirectory directory("varnoctl-doctor");
  ASSERT_TRUE(LinkLibraries(directory.path()));
  Write(directory.path() / "manifest.json",
        Manifest(https_url, simulator.settle_url()));

  DoctorRun run = Doctor(directory.path());
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_FALSE(FindLine(run.output, "FAIL",
                        "main_url " + https_url +
                            ": plain HTTP on this port, not TLS (*): write "
                            "the address with http://, or use the service's "
                            "TLS port")
                   .empty())
      << run.output;
  EXPECT_EQ(run.output.find("TLS certificate refused"), std::string::npos)
      << run.output;
}

// The settlement journal beside a writable library: where it lies, whether
// it opens, and the settlements of the last week whose outcome is unknown.
TEST(Doctor, SettlementJournalAndItsUnknownOutcomes) {
  const long long now = comm::settlements::NowMillis();
  const long long day = 24LL * 3600 * 1000;
  const long long dead = varno_test::EndedProcessId();

  using comm::settlements::Outcome;
  // Rows of (started, pid, outcome) written before doctor runs.
  struct Row {
    long long started_ms;
    long long pid;
    Outcome outcome;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    // Written instead of a journal when not empty.
    std::string file;
    // Of the manifest, after main_url and settle_url.
    std::string settings;
    const char* verdict;
    std::string line;
    // A line about unknown outcomes is expected ("" for none).
    std::string unknown_line;
  };
  const std::vector<Case> cases = {
      {"no settlement yet",
       {},
       "",
       "",
       "ok  ",
       "settlement journal DIR/settlements.db (not made yet: the first "
       "settlement makes it)",
       ""},
      {"every outcome known",
       {{now - day, dead, Outcome::kBooked},
        {now - 2 * day, dead, Outcome::kRefused},
        {now - 1000, getpid(), Outcome::kSent}},
       "",
       "",
       "ok  ",
       "settlement journal DIR/settlements.db",
       ""},
      {"two unknown this week, one before",
       {{now - day, dead, Outcome::kSent},
        {now - 6 * day, dead, Outcome::kUnknown},
        {now - 8 * day, dead, Outcome::kUnknown},
        {now - day, dead, Outcome::kBooked}},
       "",
       "",
       "ok  ",
       "settlement journal DIR/settlements.db",
       "2 settlements of the last 7 days have an unknown outcome: run "
       "\"varnoctl settlements --unknown\" and ask the centre about each "
       "before settling it again"},
      {"a file that is no journal",
       {},
       "these are not the rows you want\n",
       "",
       "warn",
       "settlement journal DIR/settlements.db cannot be opened "
       "(DIR/settlements.db: file is not a database): settlements go "
       "unrecorded",
       ""},
      {"journal turned off",
       {},
       "",
       ",\"settle_journal\":\"off\"",
       "ok  ",
       "settlement journal off: settle_journal \"off\" in DIR/manifest.json; "
       "settlements are not recorded",
       ""},
      {"turned off after an unknown outcome",
       {{now - day, dead, Outcome::kUnknown}},
       "",
       ",\"settle_journal\":\"off\"",
       "warn",
       "1 settlement of the last 7 days has an unknown outcome: run "
       "\"varnoctl settlements --unknown\" and ask the centre about each "
       "before settling it again",
       "1 settlement of the last 7 days has an unknown outcome: run "
       "\"varnoctl settlements --unknown\" and ask the centre about each "
       "before settling it again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    varno_test::TempDirectory directory("varnoctl-doctor-journal");
    ASSERT_FALSE(directory.path().empty());
    const fs::path& d = directory.path();
    Write(d / "manifest.json", Manifest("http://127.0.0.1:9/", "", c.settings));
    const fs::path path = d / "settlements.db";
    if (!c.file.empty()) Write(path, c.file);
    if (!c.rows.empty()) {
      std::string error;
      auto journal =
          comm::settlements::SettlementJournal::Create(path.string(), &error);
      ASSERT_NE(journal, nullptr) << error;
      for (const Row& written : c.rows) {
        comm::settlements::Settlement row;
        row.started_ms = written.started_ms;
        row.funid = "yb04.07.01.04";
        row.pid = written.pid;
        row.outcome = written.outcome;
        ASSERT_TRUE(journal->Add(&row, &error)) << error;
      }
    }

    const DoctorRun run = Doctor(d, "", {});
    std::string line = c.line;
    for (size_t at = line.find("DIR"); at != std::string::npos;
         at = line.find("DIR")) {
      line.replace(at, 3, d.string());
    }
    EXPECT_FALSE(FindLine(run.output, c.verdict, line).empty())
        << c.verdict << " ... " << line << "\nin:\n"
        << run.output;
    const std::string unknown = FindLine(run.output, "warn", "unknown outcome");
    EXPECT_EQ(unknown.empty() ? std::string()
                              : unknown.substr(unknown.find(" | ") + 3),
              c.unknown_line)
        << run.output;
    // Doctor only reads: a journal that was not there is not made.
    EXPECT_EQ(fs::exists(path), !c.rows.empty() || !c.file.empty());

    // The same finding in the JSON document.
    const DoctorRun json = Doctor(d, "", {"--json"});
    Json::Value document;
    ASSERT_TRUE(comm::ParseJson(json.output, &document)) << json.output;
    std::string level = "(no such finding)";
    for (const Json::Value& finding : document["findings"]) {
      if (finding["english"].asString() == line) {
        level = finding["level"].asString();
      }
    }
    EXPECT_EQ(level, std::string(c.verdict) == "warn" ? "warn" : "ok")
        << line << "\nin:\n"
        << json.output;
  }
}

TEST(Doctor, SuggestsTheNearestKnownSetting) {
  const struct {
    const char* written;
    const char* nearest;
  } cases[] = {
      {"timout", "timeout"},        {"main_ulr", "main_url"},
      {"MAIN_URL", "main_url"},     {"settleurl", "settle_url"},
      {"log_keep_day", "log_keep_days"}, {"his_codepage", "his_code_page"},
      {"settle_jounral", "settle_journal"},
      {"settle_journal_day", "settle_journal_days"},
      {"colour", ""},
      {"x", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(varno::cli::NearestKnownKey(c.written), c.nearest) << c.written;
  }
}

TEST(Doctor, CommandLine) {
  const struct {
    std::vector<std::string> words;
    bool ok;
    std::string directory;
    bool help;
  } cases[] = {
      {{"doctor"}, true, "", false},
      {{"doctor", "--dir", "/opt/his"}, true, "/opt/his/", false},
      {{"--lib", "/opt/his/libvarnostandard.so", "doctor"}, true, "", false},
      {{"doctor", "--help"}, true, "", true},
      {{"doctor", "--dir", "/opt/his", "--json"}, true, "/opt/his/", false},
      {{"doctor", "--dir"}, false, "", false},
      {{"doctor", "authorization"}, false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    std::istringstream input;
    varno::cli::Invocation invocation;
    std::string error;
    ASSERT_EQ(varno::cli::ParseCommandLine(c.words, &input, &invocation,
                                           &error),
              c.ok)
        << error;
    if (!c.ok) continue;
    EXPECT_TRUE(invocation.doctor);
    EXPECT_TRUE(invocation.steps.empty());
    EXPECT_EQ(invocation.directory, c.directory);
    EXPECT_EQ(invocation.help, c.help);
  }
}

}  // namespace

namespace {

// varnoctl doctor --dir DIR as `user` ("" for this process's own), with a
// home of its own and no display.
DoctorRun DoctorAs(const std::string& user, const fs::path& program,
                   const fs::path& directory, const fs::path& home) {
  std::vector<std::string> argv;
  if (!user.empty()) {
    argv = {"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user,
            "--clear-groups"};
  }
  argv.insert(
      argv.end(),
      {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
       "QT_QPA_PLATFORM", "-u", "XDG_STATE_HOME", "HOME=" + home.string(),
       program.string(), "doctor", "--dir", directory.string() + "/"});
  return RunDoctor(argv);
}

// Whether the users who run the HIS can make their log files: tried by such
// a user, judged by owner and mode when doctor runs as root. A correct
// installation's folder (3777) gives no warning to either.
TEST(Doctor, LogFolderForTheUsersWhoRunTheHis) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can run doctor as another user (setpriv); "
                    "this test runs as uid "
                 << geteuid();
  }
  struct Case {
    const char* name;
    const char* log_dir;       // below DIR; "" for no setting
    int mode;                  // of DIR/<log_dir>; 0 for none made
    const char* as_root[2];    // verdict and text when root runs doctor
    const char* as_nobody[2];  // and when an unprivileged user does
  };
  const Case cases[] = {
      {"the package's mode",
       "logs",
       03777,
       {"ok  ",
        "log folder DIR/logs writable by every user (judged by owner "
        "and mode 3777, as doctor runs as root)"},
       {"ok  ", "log folder DIR/logs writable"}},
      {"root's alone",
       "logs",
       0755,
       {"warn",
        "log folder DIR/logs is writable by its owner alone (judged "
        "by owner and mode 0755, as doctor runs as root): each user's "
        "logs go to their own $XDG_STATE_HOME/varno/log "
        "(~/.local/state/varno/log) instead"},
       {"warn", "log folder DIR/logs is not writable by this user ("}},
      {"everybody's, not sticky",
       "logs",
       0777,
       {"warn",
        "log folder DIR/logs lets every user remove the others' logs "
        "(judged by owner and mode 0777, as doctor runs as root)"},
       {"ok  ", "log folder DIR/logs writable"}},
      {"missing",
       "logs",
       0,
       {"warn", "log folder DIR/logs cannot be used (it is missing)"},
       {"warn", "log folder DIR/logs cannot be used (it is missing)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    varno_test::TempDirectory directory("varnoctl-doctor-log");
    ASSERT_FALSE(directory.path().empty());
    const fs::path dir = directory.path();
    fs::permissions(dir, fs::perms(0755));
    fs::copy_file(VARNO_BIN_DIR "/varnoctl", dir / "varnoctl");
    const fs::path home = dir / "home";
    fs::create_directory(home);
    fs::permissions(home, fs::perms(0777));
    const fs::path logs = dir / c.log_dir;
    Write(dir / "manifest.json",
          "{\"version\":\"v1.0.0\",\"log_dir\":\"" + logs.string() + "\"}");
    if (c.mode != 0) {
      fs::create_directory(logs);
      fs::permissions(logs, static_cast<fs::perms>(c.mode));
    }
    for (const bool root : {true, false}) {
      const char* const* expected = root ? c.as_root : c.as_nobody;
      std::string line = expected[1];
      for (size_t at = line.find("DIR"); at != std::string::npos;
           at = line.find("DIR", at + dir.string().size())) {
        line.replace(at, 3, dir.string());
      }
      DoctorRun run =
          DoctorAs(root ? "" : "65534", dir / "varnoctl", dir, home);
      EXPECT_FALSE(FindLine(run.output, expected[0], line).empty())
          << (root ? "root: " : "nobody: ") << expected[0] << " ... " << line
          << "\nin:\n"
          << run.output;
    }
  }
}

}  // namespace
