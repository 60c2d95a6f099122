/*
 * Sets up each card-reader test in a fixed order: the base fixture, then the service scenario
 * loaded into the simulator, then the simulated reader libraries linked into the test folder, then
 * the reader scenario parsed from its fixture and written out, and last a manifest with the reader
 * settings. SentData rebuilds what each logged request carried by laying its deciphered members
 * over its data.
 */
#include "tests/standard/e2e/card_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

#include "common/codec/text.h"
#include "common/json/json.h"

namespace varno_e2e {

void CardE2eTest::SetUp() {
  E2eTest::SetUp();
  std::string error;
  ASSERT_TRUE(sim().LoadScenarioText(
      ReadFile(std::string(VARNO_FIXTURE_DIR) + "/cardreader/service.json"),
      &error))
      << error;
  files_ = std::make_unique<varno_test::ReaderSimFiles>(dir());
  files_->LinkAll();
  ASSERT_TRUE(comm::ParseJson(
      ReadFile(std::string(VARNO_FIXTURE_DIR) + "/cardreader/reader.json"),
      &reader_));
  SaveReader();
  WriteReaderManifest();
}

void CardE2eTest::TearDown() {
  files_.reset();
  E2eTest::TearDown();
}

void CardE2eTest::WriteReaderManifest(const Json::Value& settings) {
  Json::Value all(Json::objectValue);
  all["ssc_city"] = "3502";
  all["deptid"] = "D01";
  // Caller settings are copied after the defaults, so a key such as ssc_city given in `settings`
  // replaces the default value.
  if (settings.isObject()) {
    for (const std::string& key : settings.getMemberNames()) {
      all[key] = settings[key];
    }
  }
  WriteManifest(all);
}

void CardE2eTest::SaveReader() { files_->WriteScenario(reader_); }

std::vector<Json::Value> CardE2eTest::SentData(const std::string& funid) {
  std::vector<Json::Value> sent;
  for (const varno_test::SimRequest& entry : Journal(funid)) {
    Json::Value data = entry.request["data"];
    if (entry.deciphered.isObject()) {
      for (const std::string& name : entry.deciphered.getMemberNames()) {
        data[name] = entry.deciphered[name];
      }
    }
    sent.push_back(data);
  }
  return sent;
}

std::string Gbk(const std::string& utf8) { return comm::Utf8ToGbk(utf8); }

}  // namespace varno_e2e
