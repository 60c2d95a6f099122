// The simulated triple-DES routine for the reader's binding data. It undoes
// what the simulated device library does to the numbers with the same key; a
// different key gives different bytes, as a real cipher would.

#include <cstring>
#include <string>

#include "sim/cardreader/reader_sim.h"

READER_SIM_EXPORT int VARNO_LIBRARY_CALL TrippleDES(char* input, char* key,
                                                    char* output, int mode) {
  reader_sim::Call call("TrippleDES");
  std::string piece(input, strnlen(input, 9));
  std::string key_text(key, strnlen(key, 17));
  call.In(input, 9);
  call.In(mode);
  call.Out(output, 58);
  // The key is a secret of the site; the log only says whether it matched.
  call.In(key_text == call.DesKey() ? 1 : 0);
  if (call.Fails(nullptr, 0)) return -1;
  const Json::Value& table = call.scenario()["des_table"];
  if (table.isObject() && table[piece].isString()) {
    call.Write(output, 58, table[piece].asString());
    return call.Result(0);
  }
  std::string plain;
  if (!call.DecipherPiece(piece, key_text, &plain)) return call.Result(-1);
  std::memcpy(output, plain.data(), plain.size());
  return call.Result(0);
}
