#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/config/ManagerConfig.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "common/json/json.h"
#include "common/platform/codepage.h"
#include "common/platform/files.h"
#include "common/platform/library.h"
#include "common/platform/module.h"

namespace comm {
namespace config {
namespace {

namespace fs = std::filesystem;

// Test paths are ASCII, so widening byte by byte is exact.
std::u16string Wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A fresh directory per test, removed afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::random_device random;
    path_ =
        fs::temp_directory_path() /
        ("config_test_" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const fs::path& path() const { return path_; }
  std::string directory() const { return path_.string() + "/"; }

 private:
  fs::path path_;
};

std::string FixtureDirectory(const std::string& name) {
  return std::string(VARNO_FIXTURE_DIR) + "/config/" + name + "/";
}

// Every getter, as text, so one table can cover texts, flags and integers.
using Getter = std::function<std::string(const ManagerConfig&)>;

std::string Flag(bool value) { return value ? "true" : "false"; }

struct NamedGetter {
  const char* key;
  Getter get;
};

const NamedGetter kGetters[] = {
    {"main_url", [](const ManagerConfig& c) { return c.GetMainUrl(); }},
    {"settle_url", [](const ManagerConfig& c) { return c.GetSettleUrl(); }},
    {"ec_url", [](const ManagerConfig& c) { return c.GetEcUrl(); }},
    {"version", [](const ManagerConfig& c) { return c.GetVersion(); }},
    {"device_type", [](const ManagerConfig& c) { return c.GetDeviceType(); }},
    {"ssc_city", [](const ManagerConfig& c) { return c.GetSscCity(); }},
    {"slot", [](const ManagerConfig& c) { return c.GetSlot(); }},
    {"card_user", [](const ManagerConfig& c) { return c.GetCardUser(); }},
    {"card_pwd", [](const ManagerConfig& c) { return c.GetCardPwd(); }},
    {"hot_hw_collect",
     [](const ManagerConfig& c) { return c.GetHotHwCollect(); }},
    {"deptid", [](const ManagerConfig& c) { return c.GetDeptId(); }},
    {"ec_cache_exclude",
     [](const ManagerConfig& c) { return c.GetEcCacheExclude(); }},
    {"field_key", [](const ManagerConfig& c) { return c.GetFieldKey(); }},
    {"reader_des_key",
     [](const ManagerConfig& c) { return c.GetReaderDesKey(); }},
    {"reader_dir", [](const ManagerConfig& c) { return c.GetReaderDir(); }},
    {"3rd_card", [](const ManagerConfig& c) { return Flag(c.IsThirdCard()); }},
    {"xml_format",
     [](const ManagerConfig& c) { return Flag(c.IsXmlFormat()); }},
    {"settle_xml_format",
     [](const ManagerConfig& c) { return Flag(c.IsSettleXmlFormat()); }},
    {"env", [](const ManagerConfig& c) { return Flag(c.IsTestEnv()); }},
    {"ec_expire",
     [](const ManagerConfig& c) { return std::to_string(c.GetEcExpire()); }},
    {"timeout",
     [](const ManagerConfig& c) { return std::to_string(c.GetTimeout()); }},
    {"max_reply_bytes",
     [](const ManagerConfig& c) {
       return std::to_string(c.GetMaxReplyBytes());
     }},
    {"log_dir", [](const ManagerConfig& c) { return c.GetLogDir(); }},
    {"log_target", [](const ManagerConfig& c) { return c.GetLogTarget(); }},
    {"settle_journal",
     [](const ManagerConfig& c) { return c.GetSettleJournal(); }},
    {"settle_journal_days",
     [](const ManagerConfig& c) {
       return std::to_string(c.GetSettleJournalDays());
     }},
};

const Getter& GetterOf(const std::string& key) {
  for (const NamedGetter& getter : kGetters) {
    if (key == getter.key) return getter.get;
  }
  ADD_FAILURE() << "no getter for " << key;
  static const Getter none = [](const ManagerConfig&) { return std::string(); };
  return none;
}

// What every getter gives when its setting is missing.
std::string DefaultOf(const std::string& key) {
  if (key == "field_key") return "qmzrtkwp";
  if (key == "reader_des_key") return "pqvwmxhocsfeg!!!";
  if (key == "reader_dir") return comm::platform::DefaultReaderDirectory();
  if (key == "3rd_card" || key == "xml_format" || key == "env") return "false";
  if (key == "settle_xml_format") return "true";
  if (key == "ec_expire") return "5";
  if (key == "timeout") return "180";
  if (key == "max_reply_bytes") return "67108864";
  if (key == "log_target") return "files";
  if (key == "settle_journal") return "full";
  if (key == "settle_journal_days") return "180";
  return "";
}

void ExpectAllDefaults(const ManagerConfig& config, const std::string& what) {
  for (const NamedGetter& getter : kGetters) {
    EXPECT_EQ(DefaultOf(getter.key), getter.get(config))
        << what << ": " << getter.key;
  }
}

TEST(ManagerConfig, NoManifestGivesEveryDefault) {
  ScratchDirectory scratch;
  ManagerConfig config(Wide(scratch.directory()));
  ExpectAllDefaults(config, "no manifest");
  EXPECT_EQ("", config.GetString("boardid"));
}

TEST(ManagerConfig, UnusableManifestGivesDefaultsWithoutCrashing) {
  struct Case {
    const char* what;
    std::string manifest;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"not JSON", "timeout=30"},
      {"array", "[\"timeout\", \"30\"]"},
      {"text", "\"30\""},
      {"number", "30"},
      {"null", "null"},
      {"too deep", std::string(100000, '[')},
      {"every setting a number",
       "{\"main_url\":1,\"timeout\":30,\"ec_expire\":0,\"env\":2,"
       "\"settle_xml_format\":0,\"field_key\":12345678}"},
      {"every setting an array or object",
       "{\"main_url\":[\"x\"],\"timeout\":{\"v\":\"30\"},\"3rd_card\":[\"1\"],"
       "\"settle_xml_format\":{},\"reader_des_key\":[]}"},
      {"every setting null",
       "{\"main_url\":null,\"timeout\":null,\"settle_xml_format\":null}"},
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    WriteAll(scratch.path() / "manifest.json", c.manifest);
    ManagerConfig config(Wide(scratch.directory()));
    ExpectAllDefaults(config, c.what);
  }
}

TEST(ManagerConfig, FixtureManifestsThatAreNotUsable) {
  for (const char* name : {"not_json", "wrong_types"}) {
    ManagerConfig config(Wide(FixtureDirectory(name)));
    for (const NamedGetter& getter : kGetters) {
      if (std::string(getter.key) == "version") continue;
      EXPECT_EQ(DefaultOf(getter.key), getter.get(config))
          << name << ": " << getter.key;
    }
  }
  // The one text member of an otherwise badly typed file still reads.
  EXPECT_EQ("v1.2.3",
            ManagerConfig(Wide(FixtureDirectory("wrong_types"))).GetVersion());
}

TEST(ManagerConfig, SettingRules) {
  struct Case {
    const char* key;
    std::string json_value;  // as written in manifest.json
    std::string expected;    // what the getter gives, as text
  };
  const Case cases[] = {
      // Flags are the exact text "1".
      {"3rd_card", "\"1\"", "true"},
      {"3rd_card", "\"1 \"", "false"},
      {"3rd_card", "\" 1\"", "false"},
      {"3rd_card", "\"0\"", "false"},
      {"3rd_card", "\"\"", "false"},
      {"xml_format", "\"1\"", "true"},
      {"xml_format", "\"true\"", "false"},
      {"xml_format", "true", "false"},  // a boolean reads as "true"
      {"xml_format", "\"yes\"", "false"},
      // Settlement travels as XML unless told otherwise.
      {"settle_xml_format", "\"1\"", "true"},
      {"settle_xml_format", "\"\"", "true"},
      {"settle_xml_format", "\"0\"", "false"},
      {"settle_xml_format", "\"true\"", "false"},
      {"settle_xml_format", "false", "false"},
      // The test environment is the exact, lower-case text.
      {"env", "\"test\"", "true"},
      {"env", "\"TEST\"", "false"},
      {"env", "\"Test\"", "false"},
      {"env", "\"test \"", "false"},
      {"env", "\"prod\"", "false"},
      // Counts are plain decimal digits, surrounding white space allowed,
      // from 1 to their maximum; anything else gives the default.
      {"timeout", "\"30\"", "30"},
      {"timeout", "\" 30\\t\"", "30"},
      {"timeout", "\"1\"", "1"},
      {"timeout", "\"3600\"", "3600"},
      {"timeout", "\"3601\"", "180"},
      {"timeout", "\"abc\"", "180"},
      {"timeout", "\"30s\"", "180"},
      {"timeout", "\" -5\"", "180"},
      {"timeout", "\"+7\"", "180"},
      {"timeout", "\"\"", "180"},
      {"timeout", "\" \"", "180"},
      {"timeout", "\"-\"", "180"},
      {"timeout", "\"0\"", "180"},
      {"timeout", "\"000\"", "180"},
      {"timeout", "\"1.9\"", "180"},
      {"timeout", "\"99999999999999999999\"", "180"},
      {"timeout", "\"-99999999999999999999\"", "180"},
      {"timeout", "true", "180"},
      {"max_reply_bytes", "\"1\"", "1"},
      {"max_reply_bytes", "\"1073741824\"", "1073741824"},
      {"max_reply_bytes", "\"1073741825\"", "67108864"},
      {"max_reply_bytes", "\"0\"", "67108864"},
      {"max_reply_bytes", "\"-1\"", "67108864"},
      {"max_reply_bytes", "\"64M\"", "67108864"},
      {"max_reply_bytes", "\"\"", "67108864"},
      {"settle_journal_days", "\"1\"", "1"},
      {"settle_journal_days", "\"3650\"", "3650"},
      {"settle_journal_days", "\"3651\"", "180"},
      {"settle_journal_days", "\"0\"", "180"},
      {"settle_journal", "\"outcome\"", "outcome"},
      {"settle_journal", "\" off \"", "off"},
      {"settle_journal", "\"full\"", "full"},
      {"settle_journal", "\"none\"", "full"},
      {"settle_journal", "\"OFF\"", "full"},
      {"ec_expire", "\"0\"", "0"},
      {"ec_expire", "\"\"", "5"},
      {"ec_expire", "\"15\"", "15"},
      // Texts are used exactly as they stand, bytes included.
      {"settle_url", "\"http://h:1/s\"", "http://h:1/s"},
      {"ec_url", "\" x \"", " x "},
      {"version", "\"v1.0.2\"", "v1.0.2"},
      {"device_type", "\"YKT-3-II-W\"", "YKT-3-II-W"},
      {"ssc_city", "\"3502\"", "3502"},
      {"slot", "\"0x02\"", "0x02"},
      {"card_user", "\"\xd5\xc5\"", "\xd5\xc5"},
      {"card_pwd", "\"p\"", "p"},
      {"hot_hw_collect", "\"2\"", "2"},
      {"deptid", "\"d1\"", "d1"},
      {"ec_cache_exclude", "\"F1,F2\"", "F1,F2"},
      {"field_key", "\"abcdefgh\"", "abcdefgh"},
      {"field_key", "\"\"", "qmzrtkwp"},
      {"reader_des_key", "\"0123456789abcdef\"", "0123456789abcdef"},
      {"reader_des_key", "\"\"", "pqvwmxhocsfeg!!!"},
      // A folder, always with its trailing "/".
      {"reader_dir", "\"/opt/readers\"", "/opt/readers/"},
      {"reader_dir", "\"/opt/readers/\"", "/opt/readers/"},
      {"reader_dir", "\"\"", comm::platform::DefaultReaderDirectory()},
      // Only a leading dot makes an address relative to the module.
      {"main_url", "\"http://10.0.0.1/svc\"", "http://10.0.0.1/svc"},
      {"main_url", "\"/abs/path\"", "/abs/path"},
      {"main_url", "\"x./y\"", "x./y"},
      {"main_url", "\"./x\"", GetModuleDirectory() + "./x"},
      {"main_url", "\"../up\"", GetModuleDirectory() + "../up"},
      {"main_url", "\"\"", ""},
      // The log folder as written; its checks come when logging starts.
      {"log_dir", "\"/srv/logs/varno\"", "/srv/logs/varno"},
      {"log_dir", "\"relative\"", "relative"},
      // Log targets: either word or both, comma-separated in any order;
      // anything else gives files.
      {"log_target", "\"files\"", "files"},
      {"log_target", "\"journald\"", "journald"},
      {"log_target", "\"files,journald\"", "files,journald"},
      {"log_target", "\" journald , files \"", "files,journald"},
      {"log_target", "\"journal\"", "files"},
      {"log_target", "\"files,\"", "files"},
      {"log_target", "\"both\"", "files"},
      {"log_target", "\"JOURNALD\"", "files"},
      {"log_target", "\"\"", "files"},
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    WriteAll(scratch.path() / "manifest.json",
             "{\"" + std::string(c.key) + "\":" + c.json_value + "}");
    ManagerConfig config(Wide(scratch.directory()));
    EXPECT_EQ(c.expected, GetterOf(c.key)(config))
        << c.key << " = " << c.json_value;
  }
}

TEST(ManagerConfig, CommentedManifestWithUserFile) {
  ManagerConfig config(Wide(FixtureDirectory("commented")));
  EXPECT_EQ(GetModuleDirectory() + "./service", config.GetMainUrl());
  EXPECT_EQ("http://127.0.0.1:8081/settle", config.GetSettleUrl());
  EXPECT_EQ(30, config.GetTimeout());
  EXPECT_TRUE(config.IsXmlFormat());
  EXPECT_FALSE(config.IsThirdCard());  // the boolean true reads as "true"
  EXPECT_EQ("3502", config.GetSscCity());
  // The user value wins over the manifest value of the same name.
  EXPECT_EQ("from-user", config.GetString("boardid"));
  EXPECT_EQ("from-user", config.Values()["boardid"].asString());
  EXPECT_EQ("", config.GetString("no_such_key"));
}

TEST(ManagerConfig, ModuleDirectoryIsTheTestProgramsDirectory) {
  // Statically linked, the configuration code lives in the test program.
  EXPECT_EQ(fs::canonical(VARNO_BIN_DIR).string() + "/",
            fs::canonical(GetModuleDirectory()).string() + "/");
  EXPECT_EQ('/', GetModuleDirectory().back());
}

TEST(ManagerConfig, InstanceIsOneObjectReadingBesideTheModule) {
  ManagerConfig& first = ManagerConfig::Instance();
  EXPECT_EQ(&first, &ManagerConfig::Instance());
  // Nothing is installed beside the test program, so the instance reads
  // defaults unless a manifest was put there by hand.
  if (!fs::exists(GetModuleDirectory() + "manifest.json")) {
    ExpectAllDefaults(first, "instance");
  }
}

TEST(ManagerConfig, SetValueChangesOnlyMemory) {
  ScratchDirectory scratch;
  WriteAll(scratch.path() / "manifest.json", "{\"timeout\":\"30\"}");
  ManagerConfig config(Wide(scratch.directory()));
  config.SetValue("timeout", Json::Value("60"));
  EXPECT_EQ(60, config.GetTimeout());
  EXPECT_EQ("{\"timeout\":\"30\"}", ReadAll(scratch.path() / "manifest.json"));
  EXPECT_FALSE(fs::exists(scratch.path() / "manifest.json.user"));
}

TEST(ManagerConfig, SetUserStringOverridesManifestInMemory) {
  ScratchDirectory scratch;
  WriteAll(scratch.path() / "manifest.json",
           "{\"boardid\":\"m\",\"env\":\"\"}");
  ManagerConfig config(Wide(scratch.directory()));
  EXPECT_EQ("m", config.GetString("boardid"));
  config.SetUserString("boardid", "u1");
  config.SetUserString("env", "test");
  EXPECT_EQ("u1", config.GetString("boardid"));
  EXPECT_TRUE(config.IsTestEnv());
}

// The files are merged once, when they are read: every getter reads that
// merged snapshot, so the exports' calls never read or merge a file. A user
// file another process changes is seen by the next reader of the files (the
// next process of the HIS), a value set in memory at once.
TEST(ManagerConfig, MergedOnceAndReadAgainOnlyByTheNextReader) {
  ScratchDirectory scratch;
  WriteAll(scratch.path() / "manifest.json",
           "{\"boardid\":\"m\",\"timeout\":\"30\"}");
  WriteAll(scratch.path() / "manifest.json.user", "{\"boardid\":\"u1\"}");
  ManagerConfig config(Wide(scratch.directory()));
  EXPECT_EQ("u1", config.GetString("boardid"));

  WriteAll(scratch.path() / "manifest.json.user",
           "{\"boardid\":\"u2\",\"timeout\":\"60\"}");
  fs::remove(scratch.path() / "manifest.json");
  EXPECT_EQ("u1", config.GetString("boardid"));
  EXPECT_EQ(30, config.GetTimeout());

  ManagerConfig next(Wide(scratch.directory()));
  EXPECT_EQ("u2", next.GetString("boardid"));
  EXPECT_EQ(60, next.GetTimeout());

  config.SetUserString("boardid", "u3");
  EXPECT_EQ("u3", config.GetString("boardid"));
  EXPECT_EQ("u2", next.GetString("boardid"));
}

TEST(ManagerConfig, SaveWithNothingSetLeavesNoFile) {
  ScratchDirectory scratch;
  WriteAll(scratch.path() / "manifest.json", "{\"boardid\":\"m\"}");
  ManagerConfig config(Wide(scratch.directory()));
  EXPECT_FALSE(config.SaveUserValues());
  EXPECT_EQ(1, std::distance(fs::directory_iterator(scratch.path()),
                             fs::directory_iterator()));
}

TEST(ManagerConfig, SaveWritesCompactTextAndOneMoreLineEnd) {
  ScratchDirectory scratch;
  ManagerConfig config(Wide(scratch.directory()));
  config.SetUserString("boardid", "B-\xb9\xab\xb8\xe6-2");
  config.SetUserString("a", "1");
  ASSERT_TRUE(config.SaveUserValues());
  EXPECT_EQ("{\"a\":\"1\",\"boardid\":\"B-\xb9\xab\xb8\xe6-2\"}\n\n",
            ReadAll(scratch.path() / "manifest.json.user"));

  // A later run reads the saved value back.
  ManagerConfig again(Wide(scratch.directory()));
  EXPECT_EQ("B-\xb9\xab\xb8\xe6-2", again.GetString("boardid"));
}

TEST(ManagerConfig, SaveReplacesTheOldFileAndLeavesNoTemporary) {
  ScratchDirectory scratch;
  WriteAll(scratch.path() / "manifest.json.user",
           "{\"boardid\":\"old\",\"keep\":\"k\"}\n\n");
  ManagerConfig config(Wide(scratch.directory()));
  EXPECT_EQ("old", config.GetString("boardid"));
  config.SetUserString("boardid", "new");
  ASSERT_TRUE(config.SaveUserValues());
  EXPECT_EQ("{\"boardid\":\"new\",\"keep\":\"k\"}\n\n",
            ReadAll(scratch.path() / "manifest.json.user"));
  // An existing user file alone is already something to write back.
  ManagerConfig reread(Wide(scratch.directory()));
  EXPECT_TRUE(reread.SaveUserValues());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(std::vector<std::string>{"manifest.json.user"}, names);
}

// The bulletin's id is stored by whichever HIS thread logged in while the
// calls of other threads read their settings: a reader sees a value as it
// was before a change or after it, and saves of several threads leave the
// file whole.
TEST(ManagerConfig, ReadersSeeWholeValuesWhileAnotherThreadWritesAndSaves) {
  ScratchDirectory scratch;
  WriteAll(scratch.path() / "manifest.json",
           "{\"main_url\":\"http://m/\",\"boardid\":\"m\"}");
  ManagerConfig config(Wide(scratch.directory()));
  // Something to save from the start: with nothing set, a save fails.
  config.SetUserString("boardid", "id-start");
  constexpr int kWrites = 300;
  std::atomic<bool> writing{true};
  std::atomic<int> odd{0};
  std::vector<std::thread> others;
  for (int r = 0; r < 3; ++r) {
    others.emplace_back([&] {
      while (writing) {
        const std::string id = config.GetString("boardid");
        if (id != "m" && id.compare(0, 3, "id-") != 0) ++odd;
        if (config.GetMainUrl() != "http://m/") ++odd;
      }
    });
  }
  others.emplace_back([&] {
    while (writing) {
      if (!config.SaveUserValues()) ++odd;
    }
  });
  for (int i = 0; i < kWrites; ++i) {
    config.SetUserString("boardid", "id-" + std::to_string(i));
    if (i % 10 == 0) {
      EXPECT_TRUE(config.SaveUserValues());
    }
  }
  writing = false;
  for (std::thread& thread : others) thread.join();
  EXPECT_EQ(0, odd.load());
  EXPECT_EQ("id-299", config.GetString("boardid"));
  ASSERT_TRUE(config.SaveUserValues());
  EXPECT_EQ("{\"boardid\":\"id-299\"}\n\n",
            ReadAll(scratch.path() / "manifest.json.user"));
}

TEST(ManagerConfig, SaveIntoMissingDirectoryFails) {
  ScratchDirectory scratch;
  ManagerConfig config(Wide(scratch.directory() + "gone/"));
  config.SetUserString("boardid", "x");
  EXPECT_FALSE(config.SaveUserValues());
  EXPECT_EQ("x", config.GetString("boardid"));  // still set in memory
}

TEST(ManagerConfig, UserFileThatIsNotAnObjectIsIgnoredAndNeverOverwritten) {
  ScratchDirectory scratch;
  WriteAll(scratch.path() / "manifest.json", "{\"boardid\":\"m\"}");
  WriteAll(scratch.path() / "manifest.json.user", "[\"boardid\",\"u\"]");
  ManagerConfig config(Wide(scratch.directory()));
  EXPECT_EQ("m", config.GetString("boardid"));
  config.SetUserString("boardid", "u");
  EXPECT_EQ("u", config.GetString("boardid"));
  EXPECT_FALSE(config.SaveUserValues());
  EXPECT_EQ("[\"boardid\",\"u\"]",
            ReadAll(scratch.path() / "manifest.json.user"));
}

TEST(ManagerConfig, SetValueOnManifestThatIsNotAnObject) {
  ScratchDirectory scratch;
  WriteAll(scratch.path() / "manifest.json", "\"just text\"");
  ManagerConfig config(Wide(scratch.directory()));
  config.SetValue("env", Json::Value("test"));
  EXPECT_TRUE(config.IsTestEnv());
}

// Sets an environment variable for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
  }
  ~ScopedVariable() {
#ifdef _WIN32
    _putenv_s(name_, "");  // an empty value removes it
#else
    unsetenv(name_);
#endif
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

// The package's file, the site's, the drop-ins in name order, then the user
// file: a later file wins key by key, and each value knows its file.
TEST(ManagerConfig, LayersApplyInOrderAndNameTheirOrigin) {
  ScratchDirectory scratch;
  const fs::path& d = scratch.path();
  WriteAll(d / "manifest.package.json",
           "// the package's\n{\"version\":\"v2.0.0\",\"a\":\"package\"}");
  WriteAll(d / "manifest.json", "{\"a\":\"site\",\"b\":\"site\"}");
  fs::create_directory(d / "manifest.d");
  WriteAll(d / "manifest.d" / "20-late.json", "{\"b\":\"20\"}");
  WriteAll(d / "manifest.d" / "10-early.json", "{\"b\":\"10\",\"c\":\"10\"}");
  // Neither an editor's hidden file nor another kind of file is a layer.
  WriteAll(d / "manifest.d" / ".30-hidden.json", "{\"b\":\"hidden\"}");
  WriteAll(d / "manifest.d" / "40-notes.txt", "{\"b\":\"notes\"}");
  WriteAll(d / "manifest.json.user", "{\"c\":\"user\"}");
  ManagerConfig config(Wide(scratch.directory()));

  const struct {
    const char* key;
    const char* value;
    std::string origin;
  } cases[] = {
      {"version", "v2.0.0", scratch.directory() + "manifest.package.json"},
      {"a", "site", scratch.directory() + "manifest.json"},
      {"b", "20", scratch.directory() + "manifest.d/20-late.json"},
      {"c", "user", scratch.directory() + "manifest.json.user"},
      {"d", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value, config.GetString(c.key)) << c.key;
    EXPECT_EQ(c.origin, config.OriginOf(c.key)) << c.key;
  }
  config.SetValue("d", Json::Value("memory"));
  EXPECT_EQ(ConfigBase::kSetInMemory, config.OriginOf("d"));
  EXPECT_EQ(scratch.directory() + "manifest.json", config.manifest_path());
}

#ifndef _WIN32
// Installed, manifest.json and manifest.d beside the library are links into
// /etc: a value comes from the file there, the one to edit.
TEST(ManagerConfig, LinkedSettingsNameTheFileBehindTheLink) {
  ScratchDirectory scratch;
  const fs::path etc = scratch.path() / "etc";
  const fs::path lib = scratch.path() / "lib";
  fs::create_directories(etc / "manifest.d");
  fs::create_directories(lib);
  WriteAll(etc / "manifest.json", "{\"a\":\"site\"}");
  WriteAll(etc / "manifest.d" / "50-ward.json", "{\"b\":\"drop-in\"}");
  fs::create_symlink("../etc/manifest.json", lib / "manifest.json");
  fs::create_symlink("../etc/manifest.d", lib / "manifest.d");
  ManagerConfig config(Wide(lib.string() + "/"));
  EXPECT_EQ("site", config.GetString("a"));
  EXPECT_EQ("drop-in", config.GetString("b"));
  const std::string edited = fs::canonical(etc).string();
  EXPECT_EQ(edited + "/manifest.json", config.OriginOf("a"));
  EXPECT_EQ(edited + "/manifest.d/50-ward.json", config.OriginOf("b"));
  EXPECT_EQ(edited + "/manifest.json", config.manifest_path());
}
#endif

// VARNO_MANIFEST takes the place of manifest.json and the drop-ins, and its
// ".user" file that of manifest.json.user; the package's file still gives
// the version.
TEST(ManagerConfig, ManifestVariableReplacesTheSiteLayers) {
  ScratchDirectory scratch;
  const fs::path& d = scratch.path();
  WriteAll(d / "manifest.package.json", "{\"version\":\"v2.0.0\"}");
  WriteAll(d / "manifest.json", "{\"main_url\":\"http://site/\",\"a\":\"s\"}");
  fs::create_directory(d / "manifest.d");
  WriteAll(d / "manifest.d" / "10.json", "{\"b\":\"drop-in\"}");
  WriteAll(d / "manifest.json.user", "{\"boardid\":\"site-user\"}");
  fs::create_directory(d / "test");
  WriteAll(d / "test" / "his.json", "{\"main_url\":\"http://test/\"}");
  WriteAll(d / "test" / "his.json.user", "{\"c\":\"test-user\"}");

  ScopedVariable variable("VARNO_MANIFEST", (d / "test" / "his.json").string());
  ManagerConfig config(Wide(scratch.directory()));
  EXPECT_EQ("v2.0.0", config.GetVersion());
  EXPECT_EQ("http://test/", config.GetMainUrl());
  EXPECT_EQ("", config.GetString("a"));
  EXPECT_EQ("", config.GetString("b"));
  EXPECT_EQ("", config.GetString("boardid"));
  EXPECT_EQ("test-user", config.GetString("c"));
  EXPECT_EQ((d / "test" / "his.json").string(), config.manifest_path());
  config.SetUserString("boardid", "B1");
  ASSERT_TRUE(config.SaveUserValues());
  EXPECT_EQ("{\"c\":\"test-user\",\"boardid\":\"B1\"}",
            ReadAll(d / "test" / "his.json.user"));
  EXPECT_EQ("{\"boardid\":\"site-user\"}", ReadAll(d / "manifest.json.user"));
}

// A save reads the user file again and changes only its own key, whatever
// the file holds besides and whoever wrote it; what it cannot edit safely it
// leaves alone.
TEST(ManagerConfig, SaveChangesOnlyItsKeyAndLosesNothing) {
  const std::string commented =
      "// acknowledged bulletins\n{\n  /* the last one */ \"boardid\": "
      "\"old\", // set by the library\n  \"keep\": [1, {\"x\": \"}\"}],\n}\n";
  const std::string not_json = "{\"boardid\": \"old\", \"keep\": \"k\"";
  const std::string huge(2 << 20, 'x');
  struct Case {
    const char* what;
    std::string before;             // the user file when the HIS starts
    std::string written_meanwhile;  // by another writer afterwards
    std::string id;
    bool saved;
    std::string after;
  };
  const Case cases[] = {
      {"comments, a trailing comma and nested values", commented, "", "new",
       true,
       "// acknowledged bulletins\n{\n  /* the last one */ \"boardid\": "
       "\"new\", // set by the library\n  \"keep\": [1, {\"x\": \"}\"}],\n}\n"},
      {"a key added by another writer after the start",
       "{\"boardid\":\"old\"}\n",
       "{\"boardid\":\"old\",\n \"added\": \"by an administrator\"}\n", "new",
       true, "{\"boardid\":\"new\",\n \"added\": \"by an administrator\"}\n"},
      {"no boardid yet", "{\"keep\": \"k\" /* end */}", "", "new", true,
       "{\"keep\": \"k\",\"boardid\":\"new\" /* end */}"},
      {"an empty object", "{ }", "", "new", true, "{\"boardid\":\"new\" }"},
      {"an id at the bound", "{}", "", std::string(256, 'i'), true,
       "{\"boardid\":\"" + std::string(256, 'i') + "\"}"},
      {"an id over the bound", "{\"boardid\":\"old\"}", "", huge, false,
       "{\"boardid\":\"old\"}"},
      {"a file that became invalid JSON", "{\"boardid\":\"old\"}", not_json,
       "new", false, not_json},
      {"a file that is no object", "{}", "[\"boardid\"]", "new", false,
       "[\"boardid\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const fs::path user = scratch.path() / "manifest.json.user";
    WriteAll(user, c.before);
    ManagerConfig config(Wide(scratch.directory()));
    if (!c.written_meanwhile.empty()) WriteAll(user, c.written_meanwhile);
    config.SetUserString("boardid", c.id);
    EXPECT_EQ(c.saved, config.SaveUserValues());
    EXPECT_EQ(c.after, ReadAll(user));
    if (c.saved) {
      EXPECT_EQ(c.id,
                ManagerConfig(Wide(scratch.directory())).GetString("boardid"));
    }
  }
}

#ifndef _WIN32
// A user file that is a link stays one: the file it names is replaced.
TEST(ManagerConfig, SaveThroughALinkReplacesItsTarget) {
  ScratchDirectory scratch;
  fs::create_directory(scratch.path() / "state");
  WriteAll(scratch.path() / "state" / "user.json", "{\"keep\":\"k\"}");
  fs::create_symlink("state/user.json", scratch.path() / "manifest.json.user");
  ManagerConfig config(Wide(scratch.directory()));
  config.SetUserString("boardid", "B7");
  ASSERT_TRUE(config.SaveUserValues());
  EXPECT_TRUE(fs::is_symlink(scratch.path() / "manifest.json.user"));
  EXPECT_EQ("{\"keep\":\"k\",\"boardid\":\"B7\"}",
            ReadAll(scratch.path() / "state" / "user.json"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.path() / "state")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(std::vector<std::string>{"user.json"}, names);

  // A link that leads round in a circle is no file to write.
  fs::remove(scratch.path() / "manifest.json.user");
  fs::create_symlink("manifest.json.user",
                     scratch.path() / "manifest.json.user");
  config.SetUserString("boardid", "B8");
  EXPECT_FALSE(config.SaveUserValues());
}
#endif

// Two objects over one folder save as two HIS processes would: each reads
// the file again under the folder's lock, so neither loses the other's keys.
TEST(ManagerConfig, SavesOfSeparateWritersKeepEachOthersKeys) {
  ScratchDirectory scratch;
  WriteAll(scratch.path() / "manifest.json.user", "{}");
  constexpr int kKeys = 60;
  auto writer = [&](const std::string& prefix) {
    ManagerConfig config(Wide(scratch.directory()));
    for (int i = 0; i < kKeys; ++i) {
      config.SetUserString(prefix + std::to_string(i), "v");
      EXPECT_TRUE(config.SaveUserValues());
    }
  };
  std::thread first(writer, "a");
  std::thread second(writer, "b");
  first.join();
  second.join();
  ManagerConfig reread(Wide(scratch.directory()));
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kKeys; ++i) {
      EXPECT_EQ("v", reread.GetString(prefix + std::to_string(i)))
          << prefix << i;
    }
  }
}

TEST(ModuleDirectory, OfAnAddressInsideASharedLibrary) {
#ifdef _WIN32
  // A function of the system's kernel library, in the system directory.
  const void* address = reinterpret_cast<const void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount"));
  const std::string library = "kernel32.dll";
#else
  // The message table of the C library lies inside libc's own mapping.
  const void* address = std::strerror(EINVAL);
  const std::string library = "libc.so";
#endif
  const std::string directory = platform::ModuleDirectoryOf(address);
  ASSERT_FALSE(directory.empty());
  EXPECT_TRUE(fs::path(directory).is_absolute()) << directory;
  EXPECT_EQ('/', directory.back());
  EXPECT_NE(fs::canonical(VARNO_BIN_DIR), fs::canonical(directory));
  bool has_library = false;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(c));
    if (name.rfind(library, 0) == 0) has_library = true;
  }
  EXPECT_TRUE(has_library) << directory;
}

TEST(ModuleDirectory, AddressOutsideAnyModuleGivesTheProgramsDirectory) {
  EXPECT_EQ(fs::canonical(VARNO_BIN_DIR),
            fs::canonical(platform::ModuleDirectoryOf(nullptr)));
}

TEST(ManagerConfig, HisCodePageSettingChoosesTheConversionsCodePage) {
  struct Case {
    const char* manifest;
    bool usable;
    const char* charset;  // HisCharset() afterwards
  };
  // Each case starts from a chosen "BIG5", which an unusable setting keeps.
  const Case cases[] = {
      {"{\"his_code_page\":\"gbk\"}", true, "GBK"},
      {"{\"his_code_page\":\"CP936\"}", true, "GBK"},
      {"{\"his_code_page\":\"UTF-8\"}", true, "UTF-8"},
      {"{\"his_code_page\":\"GBKK\"}", false, "BIG5"},
      {"{\"his_code_page\":\"\"}", true, ""},
      {"{}", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    ScratchDirectory scratch;
    WriteAll(scratch.path() / "manifest.json", c.manifest);
    ManagerConfig config(Wide(scratch.directory()));
    platform::UseHisCharset("BIG5");
    std::string error;
    EXPECT_EQ(c.usable, config.UseHisCodePage(&error)) << error;
    // Without a setting: the environment's, as this program sets no locale.
    const std::string expected =
        *c.charset ? c.charset : platform::EnvironmentCharset();
    EXPECT_EQ(expected, platform::HisCharset());
    if (!c.usable) {
      EXPECT_EQ("his_code_page \"GBKK\" in " + config.manifest_path() +
                    " is no character set this system can convert (use a "
                    "name such as \"GBK\" or \"UTF-8\", or remove it to "
                    "follow the locale)",
                error);
    }
  }
  platform::UseHisCharset("");
}

// A manifest that is not a plain settings file is ignored at once: a FIFO
// without a writer would block the first call for ever and a link to an
// endless device would read until memory runs out.
TEST(ManagerConfig, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  const std::string settings = "{\"timeout\":\"30\"}";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    int timeout;
  };
  const Case cases[] = {
      {"regular file", [&](const fs::path& p) { WriteAll(p, settings); }, 30},
      {"exactly 1 MiB",
       [&](const fs::path& p) {
         WriteAll(p, settings + std::string((1 << 20) - settings.size(), ' '));
       },
       30},
      {"1 MiB and a byte",
       [&](const fs::path& p) {
         WriteAll(p,
                  settings + std::string((1 << 20) + 1 - settings.size(), ' '));
       },
       180},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, 180},
      // Windows has no FIFOs or endless device files, and its C++ library
      // makes no symbolic links.
#ifndef _WIN32
      {"link to a regular file",
       [&](const fs::path& p) {
         WriteAll(p.string() + ".real", settings);
         fs::create_symlink(p.string() + ".real", p);
       },
       30},
      {"FIFO",
       [](const fs::path& p) {
         ASSERT_EQ(0, mkfifo(p.c_str(), 0600)) << std::strerror(errno);
       },
       180},
      {"link to /dev/zero",
       [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, 180},
#endif
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    c.make(scratch.path() / "manifest.json");
    ManagerConfig config(Wide(scratch.directory()));
    EXPECT_EQ(c.timeout, config.GetTimeout()) << c.what;
  }
}

TEST(Files, ReplaceReadAndEnsureDirectory) {
  ScratchDirectory scratch;
  const std::string sub = scratch.directory() + "log/";
  EXPECT_TRUE(platform::EnsureDirectory(sub));
  EXPECT_TRUE(platform::EnsureDirectory(sub));  // existing is fine
  EXPECT_FALSE(platform::EnsureDirectory(scratch.directory() + "a/b/"));
  WriteAll(scratch.path() / "plain", "x");
  EXPECT_FALSE(platform::EnsureDirectory(scratch.directory() + "plain"));

  const std::string path = sub + "f";
  const std::string bytes("one\0two\n\xff", 9);
  ASSERT_TRUE(platform::ReplaceFileAtomically(path, bytes));
  std::string read;
  ASSERT_TRUE(platform::ReadFileBytes(path, &read));
  EXPECT_EQ(bytes, read);
  ASSERT_TRUE(platform::ReplaceFileAtomically(path, ""));
  ASSERT_TRUE(platform::ReadFileBytes(path, &read));
  EXPECT_EQ("", read);
  EXPECT_EQ(
      1, std::distance(fs::directory_iterator(sub), fs::directory_iterator()));

  read = "unchanged";
  EXPECT_FALSE(platform::ReadFileBytes(sub + "missing", &read));
  EXPECT_FALSE(platform::ReadFileBytes(sub, &read));  // a directory
  EXPECT_EQ("unchanged", read);
  // A directory in the way: the rename fails and no temporary is left.
  EXPECT_FALSE(
      platform::ReplaceFileAtomically(scratch.directory() + "log", "x"));
  EXPECT_FALSE(platform::ReplaceFileAtomically(sub, "x"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"log", "plain"}), names);
}

}  // namespace
}  // namespace config
}  // namespace comm
