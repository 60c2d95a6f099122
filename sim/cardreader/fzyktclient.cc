// The simulated reader device library: opening and closing the reader, card
// data and the enciphered binding data. Argument lists are those the library
// bridge calls with; every output size is the one it promises.

#include <string>

#include "sim/cardreader/reader_sim.h"

namespace {

// The sizes of the info and error buffers. kShortError is used for ykt_GetBindInfo and
// ykt_ReadCardBas, whose error output is 256 bytes.
constexpr size_t kInfo = 1024;
constexpr size_t kError = 1024;
constexpr size_t kShortError = 256;
constexpr size_t kRegion = 20;

// Missing or non-string values become an empty text, so Encipher is handed "" rather than a JSON
// rendering of the value.
std::string Text(const Json::Value& value) {
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

// An integer device_code in the scenario makes the open fail for any other device number; without
// one, every device opens. port and baud are handed to the call and not used otherwise here.
READER_SIM_EXPORT int VARNO_LIBRARY_CALL ykt_opendevice(int device, int port,
                                                        int baud, char* region,
                                                        char* info,
                                                        char* error) {
  reader_sim::Call call("ykt_opendevice");
  call.In(device);
  call.In(port);
  call.In(baud);
  call.In(region, kRegion);
  call.Out(info, kInfo);
  call.Out(error, kError);
  if (call.Fails(error, kError)) return -1;
  const Json::Value& model = call.scenario()["device_code"];
  if (model.isInt() && model.asInt() != device) {
    return call.Fail(error, kError,
                     "reader model " + std::to_string(model.asInt()) +
                         " does not answer to " + std::to_string(device));
  }
  call.Write(info, kInfo, "opened");
  return call.Result(0);
}

READER_SIM_EXPORT int VARNO_LIBRARY_CALL ykt_closedevice(char* info,
                                                         char* error) {
  reader_sim::Call call("ykt_closedevice");
  call.Out(info, kInfo);
  call.Out(error, kError);
  if (call.Fails(error, kError)) return -1;
  call.Write(info, kInfo, "closed");
  return call.Result(0);
}

READER_SIM_EXPORT int VARNO_LIBRARY_CALL ykt_GetBindInfo(char* device,
                                                         char* psam, char* kind,
                                                         char* error) {
  reader_sim::Call call("ykt_GetBindInfo");
  call.Out(device, 256);
  call.Out(psam, 256);
  call.Out(kind, 8);
  call.Out(error, kShortError);
  if (call.Fails(error, kShortError)) return -1;
  const Json::Value& scenario = call.scenario();
  // Either the plain value or a ready cipher must be present. A scenario's device_cipher is
  // written as it stands; otherwise the plain device is enciphered with DesKey, so TrippleDES
  // given the same key gets it back.
  if (!scenario.isMember("device") && !scenario.isMember("device_cipher")) {
    return call.Fail(error, kShortError, "no binding data on this reader");
  }
  std::string key = call.DesKey();
  std::string device_cipher =
      scenario["device_cipher"].isString()
          ? scenario["device_cipher"].asString()
          : call.Encipher(Text(scenario["device"]), key);
  // psam_cipher and psam are looked up on their own, so a scenario that has only device enciphers
  // an empty psam text.
  std::string psam_cipher = scenario["psam_cipher"].isString()
                                ? scenario["psam_cipher"].asString()
                                : call.Encipher(Text(scenario["psam"]), key);
  call.Write(device, 256, device_cipher);
  call.Write(psam, 256, psam_cipher);
  // bind_kind is 1 unless the scenario sets an integer.
  int bind_kind =
      scenario["bind_kind"].isInt() ? scenario["bind_kind"].asInt() : 1;
  // Only the first of the 8 bytes of `kind` is set, and it holds the number as a raw byte, not a
  // digit: 1 gives byte 0x01, and -1 gives 0xFF through the signed char cast.
  kind[0] = static_cast<char>(static_cast<signed char>(bind_kind));
  return call.Result(0);
}

READER_SIM_EXPORT int VARNO_LIBRARY_CALL ykt_readopencardidentifier_local(
    char* region, char* dept, char* work, char* spare, char* card,
    char* identifier, char* info, char* error) {
  reader_sim::Call call("ykt_readopencardidentifier_local");
  call.In(region, kRegion);
  call.In(dept, kRegion);
  call.Out(work, 128);
  call.Out(spare, 20);
  call.Out(card, 256);
  call.Out(identifier, 256);
  call.Out(info, kInfo);
  call.Out(error, kError);
  if (call.Fails(error, kError)) return -1;
  // Card presence is checked after Fails, so a scripted failure takes precedence over an empty
  // reader.
  if (!call.HasCard()) return call.Fail(error, kError, "no card in the reader");
  call.Write(spare, 20, "spare");
  call.Write(card, 256, call.Card("number"));
  call.Write(identifier, 256, call.Card("identifier"));
  return call.Result(0);
}

READER_SIM_EXPORT int VARNO_LIBRARY_CALL ykt_readopencardinfo_local(
    char* region, char* dept, char* work, char* o1, char* o2, char* o3,
    char* o4, char* o5, char* o6, char* o7, char* o8, char* o9, char* o10,
    char* o11, char* o12, char* info, char* error) {
  reader_sim::Call call("ykt_readopencardinfo_local");
  call.In(region, kRegion);
  call.In(dept, kRegion);
  call.Out(work, 18);
  char* outputs[] = {o1, o2, o3, o4, o5, o6, o7, o8, o9, o10, o11, o12};
  const size_t sizes[] = {25, 25, 4, 25, 5, 50, 50, 4, 20, 71, 81, 20};
  // Each of the twelve outputs is declared with the size at the same index of `sizes`; the Write
  // loop below relies on the same pairing.
  for (size_t i = 0; i < 12; ++i) call.Out(outputs[i], sizes[i]);
  call.Out(info, kInfo);
  call.Out(error, kError);
  if (call.Fails(error, kError)) return -1;
  if (!call.HasCard()) return call.Fail(error, kError, "no card in the reader");
  // Every output first gets a placeholder from "o1" to "o12"; then o4 and o7 are overwritten with
  // the card's number and name.
  for (size_t i = 0; i < 12; ++i) {
    call.Write(outputs[i], sizes[i], "o" + std::to_string(i + 1));
  }
  call.Write(o4, 25, call.Card("number"));
  call.Write(o7, 50, call.Card("name"));
  return call.Result(0);
}

READER_SIM_EXPORT int VARNO_LIBRARY_CALL ykt_ReadCardBas(
    char* region, char* dept, char* user, char* password, char* o1, char* o2,
    char* o3, char* o4, char* o5, char* o6, char* o7, char* o8, char* o9,
    char* o10, char* o11, char* o12, char* o13, char* error) {
  reader_sim::Call call("ykt_ReadCardBas");
  call.In(region, kRegion);
  call.In(dept, kRegion);
  call.In(user, 256);
  // The card password is checked, never written to the log.
  char* outputs[] = {o1, o2, o3, o4, o5, o6, o7, o8, o9, o10, o11, o12, o13};
  const size_t sizes[] = {40, 12, 12, 50, 25, 25, 25, 25, 100, 10, 12, 25, 25};
  for (size_t i = 0; i < 13; ++i) call.Out(outputs[i], sizes[i]);
  call.Out(error, kShortError);
  if (call.Fails(error, kShortError)) return -1;
  // The password is compared only when the scenario sets card_pwd as a string. Because that check
  // comes before card presence, a wrong password fails even when there is no card.
  const Json::Value& expected = call.scenario()["card_pwd"];
  if (expected.isString() && expected.asString() != password) {
    return call.Fail(error, kShortError, "wrong card password");
  }
  if (!call.HasCard()) {
    return call.Fail(error, kShortError, "no card in the reader");
  }
  // Placeholders from "b1" to "b13" fill every output; then o1, o3, o7 and o9 are overwritten with
  // the card's identifier, third, number and name.
  for (size_t i = 0; i < 13; ++i) {
    call.Write(outputs[i], sizes[i], "b" + std::to_string(i + 1));
  }
  call.Write(o1, 40, call.Card("identifier"));
  call.Write(o3, 12, call.Card("third"));
  call.Write(o7, 25, call.Card("number"));
  call.Write(o9, 100, call.Card("name"));
  return call.Result(0);
}
