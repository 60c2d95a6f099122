// The card reader through the library's C functions: the two reading
// exports, hot collection of the device and PSAM numbers, and the card check
// of a business request, against the simulated reader libraries.

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/standard/e2e/card_fixture.h"

namespace varno_e2e {
namespace {

// Two funids of the service scenario. The card-check tests send kUnlisted, and the hot-collection
// tests send kListed after logging in.
constexpr char kUnlisted[] = "F09.09.09.09";
constexpr char kListed[] = "F01.01.01.01";

// Calls the one-output reading export. Both buffers start as 4096 '#' bytes, so an output the
// export left without a terminating zero shows up as padding rather than as an empty text. Only
// the buffer that the return code picks is read: the card on 0, the error otherwise.
Call ReadCardNum(const Host& his) {
  std::vector<char> card(4096, '#'), error(4096, '#');
  Call call;
  call.rc = his.x().read_cardnum(card.data(), error.data());
  call.result = call.rc == 0 ? card.data() : "";
  call.error = call.rc == 0 ? "" : error.data();
  return call;
}

// The outcome of the two-output export. card and name are set only when rc is 0, and error is set
// only otherwise.
struct NameCall {
  int rc = 0;
  std::string card, name, error;
};

NameCall ReadCardNumAndName(const Host& his) {
  std::vector<char> card(4096, '#'), name(4096, '#'), error(4096, '#');
  NameCall call;
  call.rc =
      his.x().read_cardnum_and_name(card.data(), name.data(), error.data());
  if (call.rc == 0) {
    call.card = card.data();
    call.name = name.data();
  } else {
    call.error = error.data();
  }
  return call;
}

// Builds a JSON object of string members. For example, Data({{"aaz500", "C001"}}) gives
// {"aaz500":"C001"}.
Json::Value Data(
    std::initializer_list<std::pair<const char*, const char*>> members) {
  Json::Value data(Json::objectValue);
  for (const auto& member : members) data[member.first] = member.second;
  return data;
}

using CardExportTest = CardE2eTest;

TEST_F(CardExportTest, ReadsTheCardWithTheConfiguredModel) {
  Json::Value settings;
  settings["device_type"] = "YKT-5-II";
  WriteReaderManifest(settings);
  RunHis([](const Host& his) {
    Call card = ReadCardNum(his);
    EXPECT_EQ(0, card.rc) << card.error;
    EXPECT_EQ("C001", card.result);
    NameCall named = ReadCardNumAndName(his);
    EXPECT_EQ(0, named.rc) << named.error;
    EXPECT_EQ("C001", named.card);
    EXPECT_EQ(Gbk("王五"), named.name);
  });
  // Each export opens, reads and closes the device, so two readings log six calls, and index 4 is
  // the second reading's read. The first call's inputs carry the model's code (21 for YKT-5-II)
  // and, at index 3, the manifest's ssc_city.
  std::vector<Json::Value> calls = files().Calls();
  ASSERT_EQ(6u, calls.size());
  EXPECT_EQ(21, calls[0]["in"][0].asInt());
  EXPECT_EQ("3502", calls[0]["in"][3].asString());
  EXPECT_EQ("ykt_readopencardinfo_local", calls[4]["fn"].asString());
  for (const Json::Value& call : calls) EXPECT_TRUE(call["zeroed"].asBool());
}

// The drivers speak the locale's GBK; a HIS that set his_code_page to UTF-8
// gets the holder's name and the reader's texts in UTF-8 like every other
// text, and a HIS that follows the locale still gets GBK.
TEST_F(CardExportTest, HolderNameAndReaderTextsArriveInTheHisCodePage) {
  struct Case {
    const char* his_code_page;
    std::string name;
    std::string failure;
  };
  // With UTF-8, the name and the reader's failure text come back unchanged. An empty setting
  // follows the locale, so both arrive in GBK; the ASCII prefix is the same in both cases.
  const Case cases[] = {
      {"UTF-8", "王五", "SSC_GetCardInfo failed:坏卡"},
      {"", Gbk("王五"), "SSC_GetCardInfo failed:" + Gbk("坏卡")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.his_code_page);
    Json::Value settings;
    settings["his_code_page"] = c.his_code_page;
    WriteReaderManifest(settings);
    // Clears the failures, so the one set later in this loop does not carry into the next case's
    // successful reading.
    reader()["fail"] = Json::Value(Json::objectValue);
    SaveReader();
    RunHis([&c](const Host& his) {
      NameCall named = ReadCardNumAndName(his);
      ASSERT_EQ(0, named.rc) << named.error;
      EXPECT_EQ("C001", named.card);
      EXPECT_EQ(c.name, named.name);
    });
    reader()["fail"]["ykt_readopencardinfo_local"] = "坏卡";
    SaveReader();
    RunHis([&c](const Host& his) {
      EXPECT_EQ(c.failure, ReadCardNumAndName(his).error);
    });
  }
}

TEST_F(CardExportTest, DeviceCodeTableThroughTheLibrary) {
  // These are the codes the first logged call must carry. A trailing space, lower case and an
  // empty model all end at 12, the same code as YKT-3.
  const struct {
    const char* model;
    int code;
  } kModels[] = {
      {"YKT-2", 10},    {"YKT-3", 12},   {"YKT-3-W", 16},  {"YKT-3-II-W", 18},
      {"YKT-3-II", 19}, {"YKT-9-I", 20}, {"YKT-5-II", 21}, {"YKT-3 ", 12},
      {"ykt-3", 12},    {"", 12}};
  for (const auto& model : kModels) {
    Json::Value settings;
    settings["device_type"] = model.model;
    WriteReaderManifest(settings);
    // Cleared for each model, so that calls[0] is this model's open.
    files().ClearCalls();
    RunHis([](const Host& his) { EXPECT_EQ(0, ReadCardNum(his).rc); });
    // Not fatal: the HIS process of the next model runs the loop again up
    // to its call on Windows (see E2eTest), where this log is gone.
    const std::vector<Json::Value> calls = files().Calls();
    EXPECT_FALSE(calls.empty()) << "[" << model.model << "]";
    EXPECT_EQ(model.code, calls.empty() ? -1 : calls[0]["in"][0].asInt())
        << "[" << model.model << "]";
  }
}

TEST_F(CardExportTest, MissingCardLibraryGivesAnEmptyErrorAfterOpenAndClose) {
  // With the card library gone, the device library still opens and closes the reader, but the
  // reading fails with rc -1 and an empty error text.
  std::filesystem::remove(dir() +
                          varno_test::ReaderSimFiles::File("fjinterFace"));
  RunHis([](const Host& his) {
    Call card = ReadCardNum(his);
    EXPECT_EQ(-1, card.rc);
    EXPECT_EQ("", card.error);
  });
  EXPECT_EQ((std::vector<std::string>{"ykt_opendevice", "ykt_closedevice"}),
            files().CallNames());
}

TEST_F(CardExportTest, FailingCloseAfterAGoodReadingFails) {
  // Only the close fails. The card-number reading then reports the close error, while the
  // holder-data reading still returns 0.
  reader()["fail"]["ykt_closedevice"] = "设备忙";
  SaveReader();
  RunHis([](const Host& his) {
    Call card = ReadCardNum(his);
    EXPECT_EQ(-1, card.rc);
    EXPECT_EQ("SSC_Close error:" + Gbk("设备忙"), card.error);
    // The holder data close without looking at the outcome.
    EXPECT_EQ(0, ReadCardNumAndName(his).rc);
  });
}

TEST_F(CardExportTest, ReaderFailuresReachTheHis) {
  reader()["fail"]["ykt_readopencardinfo_local"] = "坏卡";
  SaveReader();
  RunHis([](const Host& his) {
    NameCall named = ReadCardNumAndName(his);
    EXPECT_EQ(-1, named.rc);
    EXPECT_EQ("SSC_GetCardInfo failed:" + Gbk("坏卡"), named.error);
  });
  // In the second half, the device library itself is removed. Both exports then fail at the open,
  // and their errors must begin with the text built below.
  const std::string device = varno_test::ReaderSimFiles::File("fzyktclient");
  std::filesystem::remove(dir() + device);
  // The text the HIS matches on, then where the library was looked for (and
  // the start of the Linux loader's reason).
  std::string missing =
      "SSC_Open failed:" + device + " not loaded: [" + dir() + device + ": ";
#ifndef _WIN32
  // Only the Linux loader's reason is checked; on Windows the match stops after the path.
  missing += "cannot open";
#endif
  RunHis([&missing](const Host& his) {
    // A find result of 0 means the error starts with the expected text, not merely that it
    // contains it.
    EXPECT_EQ(0u, ReadCardNum(his).error.find(missing));
    EXPECT_EQ(0u, ReadCardNumAndName(his).error.find(missing));
  });
}

#ifndef _WIN32
// The reader folder (reader_dir) serves the drivers a site installs outside
// the package, and only while nobody but root and the HIS's user can change
// it: one that every user may write is passed over, and the error text the
// HIS gets says why. The modes are the Linux system's.
TEST_F(CardExportTest, DriversComeFromTheReaderFolderOnlyWhileItIsSafe) {
  // The package copies of the three libraries are removed, so a reading can only succeed through
  // the folder.
  for (const char* name : {"fzyktclient", "fjinterFace", "DesAlgo"}) {
    std::filesystem::remove(dir() + varno_test::ReaderSimFiles::File(name));
  }
  const std::string folder = files().Variant("readers", "", "");
  Json::Value settings;
  settings["reader_dir"] = folder;
  WriteReaderManifest(settings);

  // With 0755 only the owner may write, so the drivers load and the reading returns C001.
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  RunHis([](const Host& his) {
    Call card = ReadCardNum(his);
    EXPECT_EQ(0, card.rc) << card.error;
    EXPECT_EQ("C001", card.result);
  });
  EXPECT_FALSE(files().Calls().empty());

  files().ClearCalls();
  // With 0777 every user may write. The folder is passed over, the error says why, and no driver
  // call is logged.
  std::filesystem::permissions(folder, std::filesystem::perms(0777));
  RunHis([&folder](const Host& his) {
    Call card = ReadCardNum(his);
    EXPECT_EQ(-1, card.rc);
    EXPECT_NE(
        std::string::npos,
        card.error.find("[" + folder + " not used: writable by every user]"))
        << card.error;
  });
  EXPECT_TRUE(files().Calls().empty());
}
#endif

TEST_F(CardExportTest, LongHolderNameIsCutBetweenCharacters) {
  // 60 bytes in GBK; the reader cuts it to the 49 bytes its 50-byte output
  // holds, half a character at the end, which the library drops.
  std::string name;
  // Each character takes two bytes in GBK, so 30 of them make the 60 bytes.
  for (int i = 0; i < 30; ++i) name += "王";
  reader()["card"]["name"] = name;
  SaveReader();
  RunHis([](const Host& his) {
    NameCall named = ReadCardNumAndName(his);
    ASSERT_EQ(0, named.rc) << named.error;
    std::string expected;
    // The 49 bytes hold 24 whole characters (48 bytes) plus one stray lead byte, which is dropped,
    // leaving 24 characters.
    for (int i = 0; i < 24; ++i) expected += "王";
    EXPECT_EQ(Gbk(expected), named.name);
  });
}

// A driver that fills an output to its last byte without a zero has not
// given a text; the padding must not come back as the card number.
TEST_F(CardExportTest, UnterminatedDriverOutputFailsTheReading) {
  const std::string kUnterminated =
      "the card reader left an output without its terminating zero: ";
  // The simulated reader leaves the outputs of these two functions without a terminating zero.
  // Each export must fail and name the function whose output was unterminated.
  reader()["unterminated"].append("SSSE_GetYKTCardno");
  reader()["unterminated"].append("ykt_readopencardinfo_local");
  SaveReader();
  RunHis([&](const Host& his) {
    Call card = ReadCardNum(his);
    EXPECT_EQ(-1, card.rc) << card.result;
    EXPECT_EQ(kUnterminated + "SSSE_GetYKTCardno", card.error);
    NameCall named = ReadCardNumAndName(his);
    EXPECT_EQ(-1, named.rc) << named.card;
    EXPECT_EQ(kUnterminated + "ykt_readopencardinfo_local", named.error);
  });
}

using HotCollectionTest = CardE2eTest;

TEST_F(HotCollectionTest, StandardReaderSendsThePsamNumberOnly) {
  Json::Value settings;
  // hot_hw_collect must be "2" for collection to run. slot is given in hex and matches psam_slot 3
  // of the reader scenario.
  settings["hot_hw_collect"] = "2";
  settings["slot"] = "0x03";
  WriteReaderManifest(settings);
  reader()["psam_slot"] = 3;
  SaveReader();
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    EXPECT_EQ(0, his.Business(Request(kListed, Json::Value())).rc);
  });
  // Both the login request that Authorization sends and the business request carry the PSAM
  // number. bkeb18 is present in both as an empty string.
  for (const char* funid : {"F04.10.04.01", kListed}) {
    std::vector<Json::Value> sent = SentData(funid);
    ASSERT_EQ(1u, sent.size()) << funid;
    EXPECT_EQ("PSAM0001", sent[0]["baz553"].asString()) << funid;
    EXPECT_TRUE(sent[0]["bkeb18"].isString()) << funid;
    EXPECT_EQ("", sent[0]["bkeb18"].asString()) << funid;
  }
  // Every PSAM read must use slot 3, as set in the manifest.
  for (const Json::Value& call : files().Calls()) {
    if (call["fn"] == "stGetPSAMID") {
      EXPECT_EQ(3, call["in"][0].asInt());
    }
  }
}

TEST_F(HotCollectionTest, AlternativeReaderSendsBothNumbers) {
  Json::Value settings;
  settings["hot_hw_collect"] = "2";
  // Setting 3rd_card to "1" selects the alternative reader, which also reports the device number.
  settings["3rd_card"] = "1";
  WriteReaderManifest(settings);
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    EXPECT_EQ(0, his.Business(Request(kListed, Json::Value())).rc);
  });
  for (const char* funid : {"F04.10.04.01", kListed}) {
    std::vector<Json::Value> sent = SentData(funid);
    ASSERT_EQ(1u, sent.size()) << funid;
    // "DEV0004299" enciphers to 20 digits: two pieces, the rest ignored.
    EXPECT_EQ("DEV00042", sent[0]["bkeb18"].asString()) << funid;
    EXPECT_EQ("PSAM0001", sent[0]["baz553"].asString()) << funid;
  }
  // Counts the cipher calls; each one must use input 2 set to 1.
  int pieces = 0;
  for (const Json::Value& call : files().Calls()) {
    if (call["fn"] == "TrippleDES") {
      ++pieces;
      EXPECT_EQ(1, call["in"][2].asInt()) << "the built-in key";
    }
  }
  EXPECT_EQ(8, pieces);  // two readings of two pieces each for both numbers
}

TEST_F(HotCollectionTest, FailingReaderIsLoggedAndTheRequestsGoOut) {
  Json::Value settings;
  settings["hot_hw_collect"] = "2";
  WriteReaderManifest(settings);
  // The reader fails at open. The login still goes out with an empty baz553, the business request
  // lacks both members, and the failure is written to the library log.
  reader()["fail"]["ykt_opendevice"] = "reader unplugged";
  SaveReader();
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
    EXPECT_EQ(0, his.Business(Request(kListed, Json::Value())).rc);
  });
  std::vector<Json::Value> login = SentData("F04.10.04.01");
  ASSERT_EQ(1u, login.size());
  EXPECT_EQ("", login[0]["baz553"].asString());
  std::vector<Json::Value> business = SentData(kListed);
  ASSERT_EQ(1u, business.size());
  EXPECT_FALSE(business[0].isMember("baz553"));
  EXPECT_FALSE(business[0].isMember("bkeb18"));
  EXPECT_NE(std::string::npos,
            LibraryLog().find(
                "GetDevAndPSAMID Error:SSC_Open failed:reader unplugged"));
}

TEST_F(HotCollectionTest, OffUnlessTheSettingIsTwo) {
  Json::Value settings;
  // Any value other than "2" leaves collection off, so logging in makes no reader call.
  settings["hot_hw_collect"] = "1";
  WriteReaderManifest(settings);
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("hosp01", "pw01").rc);
  });
  EXPECT_TRUE(files().Calls().empty());
}

using CardCheckTest = CardE2eTest;

TEST_F(CardCheckTest, MatchingCardPassesWithItsIdentifierWhateverTheRule) {
  // Each of three organisations of the scenario is checked on its own. The journal is cleared on
  // every pass, and an empty UI script is installed, so any dialog would appear in UiLog.
  for (const char* org : {"rulenone", "rule10", "rule20"}) {
    sim().ClearJournal();
    UseScriptedUi(Json::Value(Json::objectValue));
    RunHis([org](const Host& his) {
      ASSERT_EQ(0, his.Authorization(org, "pw").rc);
      Call call = his.Business(
          Request(kUnlisted, Data({{"aaz500", "C001"}}), org, "pw"));
      EXPECT_EQ(0, call.rc) << org << ": " << call.error;
    });
    std::vector<Json::Value> sent = SentData(kUnlisted);
    ASSERT_EQ(1u, sent.size()) << org;
    // bkc616 "01" comes with a reading by the reader, and aaz501 is the identifier that the
    // simulated card carries.
    EXPECT_EQ("01", sent[0]["bkc616"].asString());
    EXPECT_EQ("350100D15600000500ABCDEF", sent[0]["aaz501"].asString());
    EXPECT_EQ("C001", sent[0]["aaz500"].asString());
    EXPECT_TRUE(UiLog().empty());
  }
  // A "35" identifier needs no holder data.
  for (const std::string& name : files().CallNames()) {
    EXPECT_NE("ykt_readopencardinfo_local", name);
  }
}

TEST_F(CardCheckTest, OtherIdentifiersNeedTheHolderData) {
  // An identifier that does not start with "35" makes the check also read the holder data. A
  // failure of that reading then fails the business call.
  reader()["card"]["identifier"] = "410100D156";
  SaveReader();
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("rulenone", "pw").rc);
    Call call = his.Business(
        Request(kUnlisted, Data({{"aaz500", "C001"}}), "rulenone", "pw"));
    EXPECT_EQ(0, call.rc) << call.error;
  });
  std::vector<std::string> names = files().CallNames();
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(),
                                   "ykt_readopencardinfo_local"));
  reader()["fail"]["ykt_readopencardinfo_local"] = "坏卡";
  SaveReader();
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("rulenone", "pw").rc);
    Call call = his.Business(
        Request(kUnlisted, Data({{"aaz500", "C001"}}), "rulenone", "pw"));
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ("SSC_GetCardInfo failed:" + Gbk("坏卡"), call.error);
  });
}

TEST_F(CardCheckTest, WithoutAReaderTheRuleDecides) {
  // With no reader libraries, rule10 lets the request go out with bkc616 "02" and no aaz501, while
  // rulenone refuses it with the open error.
  for (const char* name : {"fzyktclient", "fjinterFace", "DesAlgo"}) {
    std::filesystem::remove(dir() + varno_test::ReaderSimFiles::File(name));
  }
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("rule10", "pw").rc);
    EXPECT_EQ(0, his.Business(Request(kUnlisted, Data({{"aaz500", "C001"}}),
                                      "rule10", "pw"))
                     .rc);
  });
  std::vector<Json::Value> sent = SentData(kUnlisted);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("02", sent[0]["bkc616"].asString());
  EXPECT_FALSE(sent[0].isMember("aaz501"));

  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("rulenone", "pw").rc);
    Call call = his.Business(
        Request(kUnlisted, Data({{"aaz500", "C001"}}), "rulenone", "pw"));
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ(0u,
              call.error.find("SSC_Open failed:" +
                              varno_test::ReaderSimFiles::File("fzyktclient") +
                              " not loaded: ["))
        << call.error;
  });
  // The journal is not cleared, so the count stays at the single request from the rule10 run.
  EXPECT_EQ(1u, SentData(kUnlisted).size());
}

TEST_F(CardCheckTest, RuleTwentyAsksTheOperatorToConfirm) {
  // The identifier reading fails, so rule20 falls back to the operator typing the card number. The
  // script answers the four dialogs in turn; the call without a card number shows none.
  reader()["fail"]["ykt_readopencardidentifier_local"] = "无卡";
  SaveReader();
  Json::Value script;
  Json::Value exact;
  exact["typed"].append("C001");
  Json::Value other_case;
  other_case["typed"].append("c001");
  Json::Value corrected;
  corrected["typed"].append("C01");
  corrected["typed"].append("C001");
  // Typed numbers must match exactly. "c001" does not match, and that dialog ends as a cancel, the
  // same as the plain "cancel" entry; the corrected entry succeeds on its second try.
  script["card_confirm"].append(exact);
  script["card_confirm"].append(other_case);
  script["card_confirm"].append("cancel");
  script["card_confirm"].append(corrected);
  UseScriptedUi(script);
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("rule20", "pw").rc);
    auto business = [&his](const Json::Value& data) {
      return his.Business(Request(kUnlisted, data, "rule20", "pw"));
    };
    Json::Value card = Data({{"aaz500", "C001"}});
    EXPECT_EQ(0, business(card).rc);
    Call refused = business(card);
    EXPECT_EQ(-1, refused.rc);
    EXPECT_EQ("user cancel the cardno confirm!", refused.error);
    EXPECT_EQ("user cancel the cardno confirm!", business(card).error);
    // No card number in the request: no dialog at all.
    EXPECT_EQ(Gbk("Could not found cardno in param！"),
              business(Json::Value(Json::objectValue)).error);
    EXPECT_EQ(0, business(card).rc);
  });
  // A mismatch logs its message before the dialog's own line. That is why the second and fifth
  // calls each log a message and then a card_confirm.
  std::vector<Json::Value> log = UiLog();
  std::vector<std::string> kinds;
  for (const Json::Value& line : log) kinds.push_back(line["kind"].asString());
  EXPECT_EQ(
      (std::vector<std::string>{"card_confirm", "message", "card_confirm",
                                "card_confirm", "message", "card_confirm"}),
      kinds);
  EXPECT_EQ("C001", log[0]["expected"].asString());
  EXPECT_EQ("ok", log[0]["result"].asString());
  EXPECT_EQ("输入的卡号与入参的卡号不一致，入参的卡号为:[C001",
            log[1]["text"].asString());
  EXPECT_EQ("cancel", log[2]["result"].asString());
  EXPECT_EQ("ok", log[5]["result"].asString());
  std::vector<Json::Value> sent = SentData(kUnlisted);
  // Only the first and last calls reached the service, and both are marked "02".
  ASSERT_EQ(2u, sent.size());
  for (const Json::Value& data : sent) {
    EXPECT_EQ("02", data["bkc616"].asString());
  }
}

TEST_F(CardCheckTest, DifferentCardIsRefusedWithTheRequestsNumber) {
  // The reader reads C001, so C009 is refused with the request's number in the error, and nothing
  // is sent.
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("rulenone", "pw").rc);
    Call call = his.Business(
        Request(kUnlisted, Data({{"aaz500", "C009"}}), "rulenone", "pw"));
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ(
        Gbk("传入的参数中医保卡号错误，与读卡器读到的不一致，传入的卡号：C009"),
        call.error);
  });
  EXPECT_TRUE(SentData(kUnlisted).empty());
}

// The alternative reader uses card_user and a card_pwd that matches the scenario's. An empty
// identifier fails the check; then "99ID" goes out as aaz501, read through ykt_ReadCardBas.
TEST_F(CardCheckTest, AlternativeReaderReadsTheBasicData) {
  Json::Value settings;
  settings["3rd_card"] = "1";
  settings["card_user"] = "cu";
  settings["card_pwd"] = "cp";
  WriteReaderManifest(settings);
  reader()["card_pwd"] = "cp";
  reader()["card"]["identifier"] = "";
  SaveReader();
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("rulenone", "pw").rc);
    Call call = his.Business(
        Request(kUnlisted, Data({{"aaz500", "C001"}}), "rulenone", "pw"));
    EXPECT_EQ(-1, call.rc);
    EXPECT_EQ("Read card IdentiferNo fail!", call.error);
  });
  reader()["card"]["identifier"] = "99ID";
  SaveReader();
  RunHis([](const Host& his) {
    ASSERT_EQ(0, his.Authorization("rulenone", "pw").rc);
    EXPECT_EQ(0, his.Business(Request(kUnlisted, Data({{"aaz500", "C001"}}),
                                      "rulenone", "pw"))
                     .rc);
  });
  std::vector<Json::Value> sent = SentData(kUnlisted);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("99ID", sent[0]["aaz501"].asString());
  std::vector<std::string> names = files().CallNames();
  EXPECT_NE(names.end(),
            std::find(names.begin(), names.end(), "ykt_ReadCardBas"));
}

}  // namespace
}  // namespace varno_e2e
