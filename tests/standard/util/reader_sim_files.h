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
    setenv("VARNO_CARDREADER_SCENARIO", scenario_path().c_str(), 1);
    setenv("VARNO_CARDREADER_LOG", log_path().c_str(), 1);
  }
  ~ReaderSimFiles() {
    unsetenv("VARNO_CARDREADER_SCENARIO");
    unsetenv("VARNO_CARDREADER_LOG");
  }
  ReaderSimFiles(const ReaderSimFiles&) = delete;
  ReaderSimFiles& operator=(const ReaderSimFiles&) = delete;

  // Links the simulated library `name` ("fzyktclient", "fjinterFace",
  // "DesAlgo") into the directory; `without` names a function the linked
  // variant lacks.
  void Link(const std::string& name, const std::string& without = "") const {
    std::string source = std::string(VARNO_CARDREADER_SIM_DIR) + "/";
    if (!without.empty()) source += "without-" + without + "/";
    std::string target = directory_ + "lib" + name + ".so";
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    std::filesystem::create_symlink(source + "lib" + name + ".so", target);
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
      std::filesystem::create_symlink(source + "lib" + name + ".so",
                                      path + "lib" + name + ".so");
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

 private:
  std::string directory_;
};

}  // namespace varno_test

#endif  // TESTS_STANDARD_UTIL_READER_SIM_FILES_H_
