#ifndef TESTS_STANDARD_E2E_CARD_FIXTURE_H_
#define TESTS_STANDARD_E2E_CARD_FIXTURE_H_

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/standard/e2e/e2e_fixture.h"
#include "tests/standard/util/reader_sim_files.h"

namespace varno_e2e {

// The e2e scenario with card readers: the service simulator runs the
// card-reader service scenario, and the simulated reader libraries lie beside
// the library, answering from the reader scenario (which a test may change
// before RunHis).
class CardE2eTest : public E2eTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // manifest.json with the reader settings (region "3502") and `settings`.
  void WriteReaderManifest(const Json::Value& settings = Json::Value());
  Json::Value& reader() { return reader_; }
  // Writes reader() for the simulated libraries.
  void SaveReader();
  varno_test::ReaderSimFiles& files() { return *files_; }
  // The data object of the journal's requests of `funid`, each with the
  // deciphered members put back in clear.
  std::vector<Json::Value> SentData(const std::string& funid);

 private:
  std::unique_ptr<varno_test::ReaderSimFiles> files_;
  Json::Value reader_;
};

// `text` in the code page of the HIS (the library's process runs under GBK).
std::string Gbk(const std::string& utf8);

}  // namespace varno_e2e

#endif  // TESTS_STANDARD_E2E_CARD_FIXTURE_H_
