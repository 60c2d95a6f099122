#ifndef SIM_CARDREADER_READER_SIM_H_
#define SIM_CARDREADER_READER_SIM_H_

#include <json/json.h>

#include <cstddef>
#include <string>

#include "common/platform/library.h"

// What the three simulated reader libraries share: the scenario, the call log
// and the way they write into the caller's buffers.
//
//   VARNO_CARDREADER_SCENARIO  JSON file, read afresh at every call (see
//                              README.md); missing means an empty scenario.
//   VARNO_CARDREADER_LOG       file that gets one compact JSON line per call.
//
// The functions use the system's standard convention, as the reader
// makers' libraries do. On Windows each library's .def file says what it
// exports, so that a variant can leave a function out.
#if defined(_WIN32)
#define READER_SIM_EXPORT extern "C"
#else
#define READER_SIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace reader_sim {

// One call of an outside function being served. Collects what the caller
// handed in and writes the log line when it ends. Texts in the scenario are
// UTF-8; what goes into the caller's buffers is in the locale's character
// set, as the caller expects from a reader driver.
class Call {
 public:
  explicit Call(const char* function);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  const Json::Value& scenario() const { return scenario_; }
  // Member `name` of the scenario's "card" object as text; empty without one.
  std::string Card(const char* name) const;
  bool HasCard() const { return scenario_["card"].isObject(); }

  // Records an input argument.
  void In(int value);
  void In(const char* text, size_t size);
  // Records whether the caller's output buffer of `size` bytes came in
  // zero-filled (reading it whole also lets the sanitizers see a buffer
  // smaller than promised).
  void Out(const char* buffer, size_t size);

  // Writes `utf8` into a buffer of `size` bytes: converted, cut to fit with
  // its terminating zero, or, when the scenario lists this function under
  // "unterminated", filled to the last byte with "*" and no zero at all.
  void Write(char* buffer, size_t size, const std::string& utf8) const;

  // The scripted failure of this function: true, with its text written into
  // `error` (`size` bytes), when the scenario's "fail" object names it.
  bool Fails(char* error, size_t size);
  // Ends the call with `result`, which is logged and returned.
  int Result(int result);
  // Ends the call as a failure with `text` in `error`.
  int Fail(char* error, size_t size, const std::string& text);

  // Enciphers binding data the way the simulated TrippleDES deciphers it:
  // every 4 bytes become 8 hexadecimal digits; a last piece of fewer bytes
  // gives fewer digits, which a reader of whole pieces ignores.
  static std::string Encipher(const std::string& plain, const std::string& key);
  // One piece of 8 digits back to its 4 bytes; false for anything else.
  static bool DecipherPiece(const std::string& piece, const std::string& key,
                            std::string* plain);
  // The key both sides use unless the scenario's "des_key" says otherwise.
  std::string DesKey() const;

 private:
  std::string function_;
  Json::Value scenario_;
  Json::Value log_;
  bool zeroed_ = true;
  int result_ = -1;
};

}  // namespace reader_sim

#endif  // SIM_CARDREADER_READER_SIM_H_
