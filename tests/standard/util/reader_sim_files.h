#ifndef TESTS_STANDARD_UTIL_READER_SIM_FILES_H_
#define TESTS_STANDARD_UTIL_READER_SIM_FILES_H_

#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/json/json.h"
#include "common/platform/library.h"
#include "tests/support/built_file.h"
#include "tests/support/environment.h"

namespace varno_test {

// The simulated card-reader libraries as a test lays them out: links in a
// directory of the test's choosing, the scenario and the call log beside
// them, named to the simulators through their environment variables (a child
// process started later inherits them).
class ReaderSimFiles {
 public:
  // `directory` ends with "/" and exists.
  explicit ReaderSimFiles(std::string directory)
      : directory_(std::move(directory)) {
    SetEnvironment("VARNO_CARDREADER_SCENARIO", scenario_path());
    SetEnvironment("VARNO_CARDREADER_LOG", log_path());
  }
  ~ReaderSimFiles() {
    SetEnvironment("VARNO_CARDREADER_SCENARIO", "");
    SetEnvironment("VARNO_CARDREADER_LOG", "");
  }
  ReaderSimFiles(const ReaderSimFiles&) = delete;
  ReaderSimFiles& operator=(const ReaderSimFiles&) = delete;

  // Links the simulated library `name` ("fzyktclient", "fjinterFace",
  // "DesAlgo") into the directory; `without` names a function the linked
  // variant lacks.
  void Link(const std::string& name, const std::string& without = "") const {
    std::string source = std::string(VARNO_CARDREADER_SIM_DIR) + "/";
    if (!without.empty()) source += "without-" + without + "/";
    PlaceBuiltFile(source + File(name), directory_ + File(name));
  }
  void LinkAll() const {
    Link("fzyktclient");
    Link("fjinterFace");
    Link("DesAlgo");
  }
  // A library, once loaded, stays loaded for the process, so a process that
  // needs another set of libraries gets a directory of its own: `subdir`
  // holds the three libraries, `library` replaced by its variant without
  // `without`, or left out when `without` is empty. Returns the directory.
  std::string Variant(const std::string& subdir, const std::string& library,
                      const std::string& without) const {
    std::string path = directory_ + subdir + "/";
    std::filesystem::create_directories(path);
    for (const char* name : {"fzyktclient", "fjinterFace", "DesAlgo"}) {
      if (name == library && without.empty()) continue;
      std::string source = std::string(VARNO_CARDREADER_SIM_DIR) + "/";
      if (name == library) source += "without-" + without + "/";
      PlaceBuiltFile(source + File(name), path + File(name));
    }
    return path;
  }

  void WriteScenario(const Json::Value& scenario) const {
    std::ofstream out(scenario_path(), std::ios::binary | std::ios::trunc);
    out << comm::WriteCompactJson(scenario);
  }

  // The calls so far, each a parsed log line.
  std::vector<Json::Value> Calls() const {
    std::vector<Json::Value> calls;
    std::ifstream in(log_path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      Json::Value value;
      if (comm::ParseJson(line, &value)) calls.push_back(value);
    }
    return calls;
  }
  // Only the function names, in call order.
  std::vector<std::string> CallNames() const {
    std::vector<std::string> names;
    for (const Json::Value& call : Calls())
      names.push_back(call["fn"].asString());
    return names;
  }
  void ClearCalls() const {
    std::error_code ignored;
    std::filesystem::remove(log_path(), ignored);
  }

  std::string scenario_path() const { return directory_ + "reader.json"; }
  std::string log_path() const { return directory_ + "reader-log.jsonl"; }
  const std::string& directory() const { return directory_; }

  // The file name of the simulated library `name` on this system.
  static std::string File(const std::string& name) {
    const std::string pattern = VARNO_LIBRARY_FILE("*");
    const size_t at = pattern.find('*');
    return pattern.substr(0, at) + name + pattern.substr(at + 1);
  }

 private:
  std::string directory_;
};

}  // namespace varno_test

#endif  // TESTS_STANDARD_UTIL_READER_SIM_FILES_H_
