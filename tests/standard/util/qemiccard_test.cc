/*
 * Tests the card reader bridge `QemIcCard` against simulated driver libraries. It first checks the
 * free lookup functions `DeviceCode` and `SlotNumber`, then runs each reader operation through a
 * fixture. The fixture links the simulated libraries into a per-test folder, writes a JSON
 * scenario through `ReaderSimFiles`, and reads back the driver calls that were made, in order,
 * with their inputs. Each test changes settings or the scenario, builds a fresh reader, runs one
 * operation, and checks the returned text and outputs together with the recorded call sequence.
 * Recorded calls pile up across readings until `ClearCalls`, so later indexes depend on clearing
 * first.
 */
#include "standard/source/util/qemiccard.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/codec/text.h"
#include "tests/standard/framework/test_config.h"
#include "tests/standard/util/reader_sim_files.h"

namespace varno {
namespace {

using ::varno::testing::TestConfig;
using ::varno_test::ReaderSimFiles;

// Only exact, case-sensitive model names have their own code. A trailing space, lower case, the
// empty string and the bare "YKT-9" all fall back to 12, the same code as "YKT-3".
TEST(ReaderTables, DeviceCodeOfEveryModelAndTheDefault) {
  const struct {
    const char* model;
    int code;
  } kCases[] = {
      {"YKT-2", 10},    {"YKT-3", 12},   {"YKT-3-W", 16},  {"YKT-3-II-W", 18},
      {"YKT-3-II", 19}, {"YKT-9-I", 20}, {"YKT-5-II", 21}, {"YKT-3 ", 12},
      {"ykt-3", 12},    {"", 12},        {"YKT-2 ", 12},   {"YKT-9", 12},
  };
  for (const auto& c : kCases) {
    // The model is printed in brackets so that a trailing space or an empty name shows in the
    // failure message.
    EXPECT_EQ(c.code, DeviceCode(c.model)) << "[" << c.model << "]";
  }
}

// Only the four exact "0x01" to "0x04" strings and "1" are recognised. "0x05", "2", an upper-case
// "0X02", a trailing space and the empty string all default to slot 1.
TEST(ReaderTables, SlotNumberOfEverySlotAndTheDefault) {
  const struct {
    const char* slot;
    int number;
  } kCases[] = {
      {"0x01", 1}, {"0x02", 2}, {"0x03", 3}, {"0x04", 4}, {"1", 1},
      {"0x05", 1}, {"", 1},     {"2", 1},    {"0X02", 1}, {"0x02 ", 1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.number, SlotNumber(c.slot)) << "[" << c.slot << "]";
  }
}

// One reader per test: the simulated libraries linked into the test's own
// directory, which the bridge searches first.
class QemIcCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Region "3502" and department "D01" are the values later tests expect to see in the driver's
    // inputs.
    config_ = std::make_unique<TestConfig>(
        TestConfig::Values{{"ssc_city", "3502"}, {"deptid", "D01"}});
    // The trailing slash lets library and variant names be appended directly to the folder path.
    directory_ = config_->directory().string() + "/";
    files_ = std::make_unique<ReaderSimFiles>(directory_);
    // The libraries must be linked before any reader is built, because `Reader()` points the
    // bridge at this folder.
    files_->LinkAll();
    Json::Value scenario;
    scenario["card"]["number"] = "C001";
    scenario["card"]["identifier"] = "350100D15600000500ABCDEF";
    scenario["card"]["name"] = "王五";
    scenario["card"]["third"] = "third";
    scenario["psam"] = "PSAM0001";
    scenario["device"] = "DEV00042";
    // `bind_kind` comes back from `GetDevAndPSAMID` as the text "-3".
    scenario["bind_kind"] = -3;
    Write(scenario);
  }
  void TearDown() override {
    // Released in reverse order of creation.
    files_.reset();
    config_.reset();
  }

  void Write(const Json::Value& scenario) {
    // This replaces the kept copy as a whole. `Change` and `Fail` then edit that copy, so a bare
    // `removeMember` on `scenario_` reaches the file only after a later `Write` or `Change`.
    scenario_ = scenario;
    files_->WriteScenario(scenario_);
  }
  // The scenario with `member` changed.
  void Change(const std::string& member, const Json::Value& value) {
    scenario_[member] = value;
    files_->WriteScenario(scenario_);
  }
  void Fail(const std::string& function, const std::string& text) {
    // Driver failures accumulate under "fail" and stay in force until that member is removed and
    // the scenario is rewritten.
    scenario_["fail"][function] = text;
    files_->WriteScenario(scenario_);
  }
  void Set(const std::string& key, const std::string& value) {
    // Settings are read when a reader is constructed, so they must be set before calling
    // `Reader()`.
    config_->Set(key, value);
  }

  // A new reader is made per operation, so each call sees the current settings and scenario.
  QemIcCard Reader() const { return QemIcCard(*config_->get(), directory_); }
  // A reader over another set of libraries (see ReaderSimFiles::Variant).
  QemIcCard ReaderWith(const std::string& library, const std::string& without) {
    // The counter gives every variant a distinct folder name: "v1", "v2" and so on.
    return QemIcCard(
        *config_->get(),
        files_->Variant("v" + std::to_string(++variants_), library, without));
  }
  // Function names in call order since the last `ClearCalls`.
  std::vector<std::string> Names() const { return files_->CallNames(); }

  std::unique_ptr<TestConfig> config_;
  std::string directory_;
  std::unique_ptr<ReaderSimFiles> files_;
  Json::Value scenario_;
  int variants_ = 0;
};

TEST_F(QemIcCardTest, ReadCardNoOpensReadsAndClosesWithZeroFilledBuffers) {
  std::string card;
  std::string error;
  // The empty default model gives device code 12, and the region goes to both the open and the
  // card-number call.
  ASSERT_TRUE(Reader().ReadCardNo(&card, &error)) << error;
  EXPECT_EQ("C001", card);
  EXPECT_EQ(error, "");
  EXPECT_EQ((std::vector<std::string>{"ykt_opendevice", "SSSE_GetYKTCardno",
                                      "ykt_closedevice"}),
            Names());
  std::vector<Json::Value> calls = files_->Calls();
  // Device code of the empty model, the fixed 9 and 3, the region code.
  EXPECT_EQ(12, calls[0]["in"][0].asInt());
  EXPECT_EQ(9, calls[0]["in"][1].asInt());
  EXPECT_EQ(3, calls[0]["in"][2].asInt());
  EXPECT_EQ("3502", calls[0]["in"][3].asString());
  EXPECT_EQ("3502", calls[1]["in"][0].asString());
  // Every driver call, close included, must receive zero-filled buffers.
  for (const Json::Value& call : calls) {
    EXPECT_TRUE(call["zeroed"].asBool()) << call["fn"].asString();
  }
}

TEST_F(QemIcCardTest, DeviceCodeAndSlotReachTheDriver) {
  const struct {
    const char* model;
    int code;
  } kModels[] = {{"YKT-2", 10},    {"YKT-3-W", 16}, {"YKT-3-II-W", 18},
                 {"YKT-3-II", 19}, {"YKT-9-I", 20}, {"YKT-5-II", 21},
                 {"ykt-3", 12}};
  for (const auto& model : kModels) {
    Set("device_type", model.model);
    // The simulated open answers only to the code named in the scenario (see `OpeningFailures`),
    // so the scenario must follow each model setting.
    Change("device_code", model.code);
    // Clearing makes index 0 the open of this reading and index 1 its PSAM call.
    files_->ClearCalls();
    std::string psam;
    std::string error;
    EXPECT_TRUE(Reader().SSC_GetPSAMID(&psam, &error))
        << model.model << ": " << error;
    EXPECT_EQ(model.code, files_->Calls().at(0)["in"][0].asInt());
  }
  const struct {
    const char* slot;
    int number;
  } kSlots[] = {{"0x01", 1}, {"0x02", 2}, {"0x03", 3},
                {"0x04", 4}, {"0x05", 1}, {"1", 1}};
  for (const auto& slot : kSlots) {
    Set("slot", slot.slot);
    // "0x05" and "1" both reach the driver as slot 1.
    Change("psam_slot", slot.number);
    files_->ClearCalls();
    std::string psam;
    std::string error;
    EXPECT_TRUE(Reader().SSC_GetPSAMID(&psam, &error)) << slot.slot;
    EXPECT_EQ("PSAM0001", psam);
    EXPECT_EQ(slot.number, files_->Calls().at(1)["in"][0].asInt());
  }
}

TEST_F(QemIcCardTest, RegionAndDepartmentAreCutToNineteenCharacters) {
  // Both 23-character settings are cut to their first 19 characters, in the open's region input
  // and in both inputs of the identifier call.
  Set("ssc_city", "12345678901234567890123");
  Set("deptid", "ABCDEFGHIJKLMNOPQRSTUVW");
  std::string spare, card, identifier, error;
  ASSERT_TRUE(
      Reader().SSC_ReadCardIdentifier(&spare, &card, &identifier, &error))
      << error;
  std::vector<Json::Value> calls = files_->Calls();
  EXPECT_EQ("1234567890123456789", calls[0]["in"][3].asString());
  EXPECT_EQ("1234567890123456789", calls[1]["in"][0].asString());
  EXPECT_EQ("ABCDEFGHIJKLMNOPQRS", calls[1]["in"][1].asString());
}

TEST_F(QemIcCardTest, OpeningFailures) {
  std::string card;
  std::string error;
  // The driver text is converted with `Utf8ToAnsi` and prefixed. Only the open runs: nothing is
  // closed after a failed open.
  Fail("ykt_opendevice", "读卡器未连接");
  EXPECT_FALSE(Reader().ReadCardNo(&card, &error));
  EXPECT_EQ("SSC_Open failed:" + comm::Utf8ToAnsi("读卡器未连接"), error);
  EXPECT_EQ(std::vector<std::string>{"ykt_opendevice"}, Names());

  // A model the reader does not answer to.
  scenario_.removeMember("fail");
  Change("device_code", 21);
  EXPECT_FALSE(Reader().SSC_Open(&error));
  // The empty model asks for code 12, while the simulation was told it is model 21.
  EXPECT_EQ("SSC_Open failed:reader model 21 does not answer to 12", error);

  // Library present without the function, and no library at all: nothing
  // was called, so the loader's reason stands where the driver text would.
  Change("device_code", Json::Value());
  EXPECT_FALSE(ReaderWith("fzyktclient", "ykt_opendevice").SSC_Open(&error));
  EXPECT_EQ("SSC_Open failed:ykt_opendevice not found in libfzyktclient.so",
            error);
  error.clear();
  EXPECT_FALSE(ReaderWith("fzyktclient", "").SSC_GetPSAMID(&card, &error));
  // A result of 0 means the message starts with the prefix. The loader's own text follows inside
  // the brackets.
  EXPECT_EQ(0u, error.find("SSC_Open failed:libfzyktclient.so not loaded: ["))
      << error;
  EXPECT_NE(error.find("libfzyktclient.so: cannot open shared object file"),
            std::string::npos)
      << error;
}

// The reader folder is searched after the module's own folder, and only
// when nobody but root and this user can change what lies there.
TEST_F(QemIcCardTest, ReaderFolderServesOnlyWhenNobodyElseCanChangeIt) {
  // `folder_owner` 65534 can only be set by root. `file_mode` 0666 tests the library file itself
  // rather than its folder, and a relative `reader_dir` is refused before any permission check.
  const struct {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner;  // 0: left as made
    mode_t file_mode;    // 0: the built library linked, not copied
    bool relative;
    const char* refusal;  // null: the reader answers from the folder
  } kCases[] = {
      {"safe", 0755, 0, 0, false, nullptr},
      {"safe-copy", 0700, 0, 0644, false, nullptr},
      {"group", 0775, 0, 0, false, "not used: writable by its group"},
      {"others", 0757, 0, 0, false, "not used: writable by every user"},
      {"stranger", 0755, 65534, 0, false,
       "not used: owned by user 65534, who is neither root nor this user"},
      {"file", 0755, 0, 0666, false,
       "libfzyktclient.so not used: writable by every user"},
      {"relative", 0755, 0, 0, true, "not used: not an absolute path"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // `chown` to another user needs root, so a non-root run skips the "stranger" case.
    if (c.folder_owner != 0 && geteuid() != 0) continue;  // only root gives
    // The module's own folder is left empty, so the library can only come from `reader_dir`.
    const std::string own = directory_ + c.name + "-own/";
    std::filesystem::create_directories(own);
    const std::string folder = files_->Variant(c.name, "", "");
    if (c.file_mode != 0) {
      const std::string file = folder + ReaderSimFiles::File("fzyktclient");
      std::filesystem::remove(file);
      // A real copy replaces the link so that `chmod` changes this file and not the built library
      // behind the link.
      std::filesystem::copy_file(std::string(VARNO_CARDREADER_SIM_DIR) + "/" +
                                     ReaderSimFiles::File("fzyktclient"),
                                 file);
      ASSERT_EQ(0, chmod(file.c_str(), c.file_mode));
    }
    ASSERT_EQ(0, chmod(folder.c_str(), c.folder_mode));
    if (c.folder_owner != 0) {
      ASSERT_EQ(0,
                chown(folder.c_str(), c.folder_owner, static_cast<gid_t>(-1)));
    }
    // The relative case passes just the case name, which is not an absolute path.
    Set("reader_dir", c.relative ? std::string(c.name) : folder);
    files_->ClearCalls();
    std::string error;
    const bool opened = QemIcCard(*config_->get(), own).SSC_Open(&error);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(opened) << error;
      EXPECT_EQ(std::vector<std::string>{"ykt_opendevice"}, Names());
    } else {
      EXPECT_FALSE(opened);
      EXPECT_NE(std::string::npos, error.find(c.refusal)) << error;
      // A refused folder means no driver function ran at all.
      EXPECT_TRUE(Names().empty());
    }
  }
}

TEST_F(QemIcCardTest, MissingCardLibraryFailsWithEmptyTextAfterOpenAndClose) {
  std::string card = "untouched";
  std::string error = "stale";
  // Without the fjinterFace library the device still opens and closes. The reading fails with an
  // empty error (the stale text is cleared) and the card output untouched.
  EXPECT_FALSE(ReaderWith("fjinterFace", "").ReadCardNo(&card, &error));
  EXPECT_EQ("", error);
  EXPECT_EQ("untouched", card);
  EXPECT_EQ((std::vector<std::string>{"ykt_opendevice", "ykt_closedevice"}),
            Names());
}

TEST_F(QemIcCardTest, ReadCardNoFailureKeepsTheDriverTextAndClosesRegardless) {
  // Both the reading and the close fail, and the reading's driver text is the one kept.
  Fail("SSSE_GetYKTCardno", "卡片无响应");
  Fail("ykt_closedevice", "关闭失败");
  std::string card;
  std::string error;
  EXPECT_FALSE(Reader().ReadCardNo(&card, &error));
  EXPECT_EQ(comm::Utf8ToAnsi("卡片无响应"), error);
  EXPECT_EQ((std::vector<std::string>{"ykt_opendevice", "SSSE_GetYKTCardno",
                                      "ykt_closedevice"}),
            Names());
}

TEST_F(QemIcCardTest, FailingCloseFailsAGoodReading) {
  // With a failing close, each of these five operations turns a good reading into a failure
  // carrying the same prefixed close text.
  Fail("ykt_closedevice", "设备忙");
  const std::string expected = "SSC_Close error:" + comm::Utf8ToAnsi("设备忙");
  std::string a, b, c, d, error;
  EXPECT_FALSE(Reader().ReadCardNo(&a, &error));
  EXPECT_EQ(expected, error);
  error.clear();
  EXPECT_FALSE(Reader().SSC_GetPSAMID(&a, &error));
  EXPECT_EQ(expected, error);
  error.clear();
  EXPECT_FALSE(Reader().GetDevAndPSAMID(&a, &b, &c, &error));
  EXPECT_EQ(expected, error);
  error.clear();
  EXPECT_FALSE(Reader().ReadCardBasic(&a, &b, &c, &d, &error));
  EXPECT_EQ(expected, error);
  error.clear();
  EXPECT_FALSE(Reader().SSC_Close(&error));
  EXPECT_EQ(expected, error);
  // The identification readings close without looking at the outcome.
  std::array<std::string, 12> outputs;
  EXPECT_TRUE(Reader().SSC_ReadCardIdentifier(&a, &b, &c, &error));
  EXPECT_TRUE(Reader().SSC_GetCardInfo(&outputs, &error));
}

TEST_F(QemIcCardTest, PsamFailures) {
  std::string psam;
  std::string error;
  // Slot "0x02" reaches the driver as 2 while the simulation holds the PSAM in 3, so the reading
  // fails with fixed text but still closes.
  Set("slot", "0x02");
  Change("psam_slot", 3);
  EXPECT_FALSE(Reader().SSC_GetPSAMID(&psam, &error));
  EXPECT_EQ("SSC_GetPSAMID failed", error);
  EXPECT_EQ((std::vector<std::string>{"ykt_opendevice", "stGetPSAMID",
                                      "ykt_closedevice"}),
            Names());
  // The close error, if any, replaces the first.
  Fail("ykt_closedevice", "close broke");
  // The error is not cleared first, and the close text overwrites the reading's text.
  EXPECT_FALSE(Reader().SSC_GetPSAMID(&psam, &error));
  EXPECT_EQ("SSC_Close error:close broke", error);
  scenario_.removeMember("fail");
  Write(scenario_);
  // A missing `stGetPSAMID` in fjinterFace gives the same fixed text as a wrong slot.
  EXPECT_FALSE(
      ReaderWith("fjinterFace", "stGetPSAMID").SSC_GetPSAMID(&psam, &error));
  EXPECT_EQ("SSC_GetPSAMID failed", error);
}

TEST_F(QemIcCardTest, BindingDataIsDecipheredPieceByPiece) {
  std::string device, psam, kind, error;
  // The binding call returns enciphered PSAM and device text, which is then deciphered in
  // 8-character pieces by `TrippleDES`.
  ASSERT_TRUE(Reader().GetDevAndPSAMID(&device, &psam, &kind, &error)) << error;
  EXPECT_EQ("DEV00042", device);
  EXPECT_EQ("PSAM0001", psam);
  EXPECT_EQ("-3", kind);
  // PSAM first, then the device, two pieces each, all with the built-in key.
  EXPECT_EQ((std::vector<std::string>{"ykt_opendevice", "ykt_GetBindInfo",
                                      "TrippleDES", "TrippleDES", "TrippleDES",
                                      "TrippleDES", "ykt_closedevice"}),
            Names());
  for (const Json::Value& call : files_->Calls()) {
    if (call["fn"] != "TrippleDES") continue;
    EXPECT_EQ(8u, call["in"][0].asString().size());
    EXPECT_EQ(0, call["in"][1].asInt());  // mode
    EXPECT_EQ(1, call["in"][2].asInt());  // the scenario's key
    EXPECT_TRUE(call["zeroed"].asBool());
  }
}

TEST_F(QemIcCardTest, TwentyCharacterBindingTextIsTwoPieces) {
  // Ten bytes encipher to twenty digits; the last four are ignored.
  Change("psam", "PSAM123456");
  std::string device, psam, kind, error;
  ASSERT_TRUE(Reader().GetDevAndPSAMID(&device, &psam, &kind, &error)) << error;
  EXPECT_EQ("PSAM1234", psam);
  std::vector<Json::Value> calls = files_->Calls();
  EXPECT_EQ("TrippleDES", calls[2]["fn"].asString());
  EXPECT_EQ("TrippleDES", calls[3]["fn"].asString());
  // A `TrippleDES` call at index 4 shows the PSAM used exactly calls 2 and 3.
  EXPECT_EQ("TrippleDES", calls[4]["fn"].asString());  // the device's first

  std::string result = "stale";
  // Seven characters make no whole piece, so the result is emptied and the call still succeeds.
  EXPECT_TRUE(Reader().DecryptBindText("1234567", &result, &error));
  EXPECT_EQ("", result);
  Json::Value table;
  table["AAAAAAAA"] = "first-";
  table["BBBBBBBB"] = "second";
  Change("des_table", table);
  files_->ClearCalls();
  // Twenty characters split into "AAAAAAAA" and "BBBBBBBB". The trailing "CCCC" is never sent,
  // hence exactly two calls and "first-second".
  EXPECT_TRUE(
      Reader().DecryptBindText("AAAAAAAABBBBBBBBCCCC", &result, &error));
  EXPECT_EQ("first-second", result);
  EXPECT_EQ(2u, files_->Calls().size());
}

TEST_F(QemIcCardTest, TheKeyIsASetting) {
  // The simulation now enciphers with a key the reader does not use, so the PSAM deciphers wrongly
  // and input 2 reports 0, a key mismatch.
  Change("des_key", "0123456789abcdef");
  std::string device, psam, kind, error;
  ASSERT_TRUE(Reader().GetDevAndPSAMID(&device, &psam, &kind, &error));
  EXPECT_NE("PSAM0001", psam);
  EXPECT_EQ(0, files_->Calls()[2]["in"][2].asInt());
  // Setting `reader_des_key` to the same value makes both texts decipher correctly again.
  Set("reader_des_key", "0123456789abcdef");
  ASSERT_TRUE(Reader().GetDevAndPSAMID(&device, &psam, &kind, &error));
  EXPECT_EQ("PSAM0001", psam);
  EXPECT_EQ("DEV00042", device);
}

TEST_F(QemIcCardTest, BindingFailures) {
  const struct {
    const char* library;
    // The expected texts name .dll files, as the bridge reports them, even though .so files are
    // loaded.
    const char* without;  // empty: the library is missing
    const char* error;
  } kCases[] = {
      {"fzyktclient", "ykt_GetBindInfo",
       "GetDevAndPSAMID failed:load ykt_GetBindInfo in fzyktclient.dll err!"},
      {"DesAlgo", "", "load DesAlgo.dll error!"},
      {"DesAlgo", "TrippleDES",
       "load TrippleDES function in DesAlgo.dll error!"},
  };
  for (const auto& c : kCases) {
    files_->ClearCalls();
    std::string device = "d", psam = "p", kind = "k", error;
    EXPECT_FALSE(ReaderWith(c.library, c.without)
                     .GetDevAndPSAMID(&device, &psam, &kind, &error));
    EXPECT_EQ(c.error, error);
    // On every failure the PSAM output keeps its old value and the device is still closed last.
    EXPECT_EQ("p", psam);
    EXPECT_EQ("ykt_closedevice", Names().back()) << c.error;
  }
  // A driver failure of the binding call is prefixed like a loader failure.
  Fail("ykt_GetBindInfo", "未绑定");
  std::string device, psam, kind, error;
  EXPECT_FALSE(Reader().GetDevAndPSAMID(&device, &psam, &kind, &error));
  EXPECT_EQ("GetDevAndPSAMID failed:" + comm::Utf8ToAnsi("未绑定"), error);
}

TEST_F(QemIcCardTest, CardIdentificationAndHolderData) {
  std::string spare, card, identifier, error;
  ASSERT_TRUE(
      Reader().SSC_ReadCardIdentifier(&spare, &card, &identifier, &error));
  EXPECT_EQ("spare", spare);
  EXPECT_EQ("C001", card);
  EXPECT_EQ("350100D15600000500ABCDEF", identifier);
  // The department setting is the second input of the identifier call.
  EXPECT_EQ("D01", files_->Calls()[1]["in"][1].asString());

  std::array<std::string, 12> outputs;
  ASSERT_TRUE(Reader().SSC_GetCardInfo(&outputs, &error)) << error;
  // Of the twelve holder outputs, index 3 holds the card number, 6 the converted name and 11 the
  // simulation's "o12".
  EXPECT_EQ("C001", outputs[3]);
  EXPECT_EQ(comm::Utf8ToAnsi("王五"), outputs[6]);
  EXPECT_EQ("o12", outputs[11]);

  Fail("ykt_readopencardidentifier_local", "无卡");
  EXPECT_FALSE(
      Reader().SSC_ReadCardIdentifier(&spare, &card, &identifier, &error));
  EXPECT_EQ("SSC_ReadCardIdentifier failed:" + comm::Utf8ToAnsi("无卡"), error);
  // The earlier identifier failure stays in force, which does not matter because `GetCardInfo`
  // uses a different driver function.
  Fail("ykt_readopencardinfo_local", "坏卡");
  EXPECT_FALSE(Reader().SSC_GetCardInfo(&outputs, &error));
  EXPECT_EQ("SSC_GetCardInfo failed:" + comm::Utf8ToAnsi("坏卡"), error);
  scenario_.removeMember("fail");
  Write(scenario_);
  EXPECT_FALSE(ReaderWith("fzyktclient", "ykt_readopencardinfo_local")
                   .SSC_GetCardInfo(&outputs, &error));
  // A missing function leaves just the prefix with empty text.
  EXPECT_EQ("SSC_GetCardInfo failed:", error);
}

TEST_F(QemIcCardTest, BasicDataOfTheAlternativeReader) {
  Set("card_user", "cu");
  Set("card_pwd", "secret");
  // The configured password and the scenario's must match for the basic reading to succeed.
  Change("card_pwd", "secret");
  std::string identifier, card, name, fourth, error;
  ASSERT_TRUE(
      Reader().ReadCardBasic(&identifier, &card, &name, &fourth, &error))
      << error;
  EXPECT_EQ("350100D15600000500ABCDEF", identifier);
  EXPECT_EQ("C001", card);
  EXPECT_EQ(comm::Utf8ToAnsi("王五"), name);
  EXPECT_EQ("third", fourth);
  Json::Value call = files_->Calls()[1];
  EXPECT_EQ("3502", call["in"][0].asString());
  EXPECT_EQ("D01", call["in"][1].asString());
  EXPECT_EQ("cu", call["in"][2].asString());

  Set("card_pwd", "wrong");
  error.clear();
  EXPECT_FALSE(
      Reader().ReadCardBasic(&identifier, &card, &name, &fourth, &error));
  // A mismatched password yields fixed text instead of driver text.
  EXPECT_EQ("wrong card password", error);
  error.clear();
  EXPECT_FALSE(ReaderWith("fzyktclient", "ykt_ReadCardBas")
                   .ReadCardBasic(&identifier, &card, &name, &fourth, &error));
  // A missing `ykt_ReadCardBas` fails with an empty error.
  EXPECT_EQ("", error);
}

// The padding of an output the driver left without its zero is no card
// number: the readings behind the exports fail; the key lookup still reads
// only to the buffer's size.
TEST_F(QemIcCardTest, UnterminatedOutputsFailTheReadingOrAreReadOnlyToTheirSize) {
  // Each function named here leaves its output without a terminating zero.
  Json::Value unterminated(Json::arrayValue);
  unterminated.append("SSSE_GetYKTCardno");
  unterminated.append("ykt_readopencardinfo_local");
  unterminated.append("TrippleDES");
  Change("unterminated", unterminated);
  std::string card, error;
  EXPECT_FALSE(Reader().ReadCardNo(&card, &error));
  EXPECT_EQ(
      "the card reader left an output without its terminating zero: "
      "SSSE_GetYKTCardno",
      error);
  // The card output is left empty, not filled with the padding.
  EXPECT_EQ("", card);
  std::array<std::string, 12> outputs;
  error.clear();
  EXPECT_FALSE(Reader().SSC_GetCardInfo(&outputs, &error));
  EXPECT_EQ(
      "the card reader left an output without its terminating zero: "
      "ykt_readopencardinfo_local",
      error);
  Json::Value table;
  table["AAAAAAAA"] = "x";
  Change("des_table", table);
  std::string result;
  // The deciphering lookup does not fail. It reads the whole buffer: "x" plus 57 padding stars, 58
  // characters in all.
  EXPECT_TRUE(Reader().DecryptBindText("AAAAAAAA", &result, &error));
  EXPECT_EQ("x" + std::string(57, '*'), result);
}

TEST_F(QemIcCardTest, DeviceAndPsamFromTheConfiguredReader) {
  // By default the device is cleared to empty even though it held "stale", and only the PSAM is
  // read.
  std::string device = "stale", psam, error;
  ASSERT_TRUE(Reader().ReadDeviceAndPsam(&device, &psam, &error)) << error;
  EXPECT_EQ("", device);
  EXPECT_EQ("PSAM0001", psam);
  // With "3rd_card" set to "1" the device number is read as well, from the binding data.
  Set("3rd_card", "1");
  ASSERT_TRUE(Reader().ReadDeviceAndPsam(&device, &psam, &error)) << error;
  EXPECT_EQ("DEV00042", device);
  EXPECT_EQ("PSAM0001", psam);
}

}  // namespace
}  // namespace varno
