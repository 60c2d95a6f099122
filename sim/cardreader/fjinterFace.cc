// The simulated card-number and PSAM library.

#include <string>

#include "sim/cardreader/reader_sim.h"

// Every argument is declared to the call with its size before anything else happens. A failure
// scripted through Fails returns -1 with its text in `error`; otherwise the only output written is
// the card number, and only when a card is present.
READER_SIM_EXPORT int VARNO_LIBRARY_CALL SSSE_GetYKTCardno(
    char* region, char* work, char* card, char* info, char* error) {
  reader_sim::Call call("SSSE_GetYKTCardno");
  call.In(region, 20);
  call.Out(work, 100);
  call.Out(card, 512);
  call.Out(info, 1024);
  call.Out(error, 1024);
  if (call.Fails(error, 1024)) return -1;
  if (!call.HasCard()) return call.Fail(error, 1024, "no card in the reader");
  call.Write(card, 512, call.Card("number"));
  return call.Result(0);
}

// Gives -2 when the scenario has no psam text, or when it names a psam_slot other than `slot`; a
// missing or non-integer psam_slot accepts any slot.
READER_SIM_EXPORT int VARNO_LIBRARY_CALL stGetPSAMID(int slot, char* psam) {
  reader_sim::Call call("stGetPSAMID");
  call.In(slot);
  call.Out(psam, 512);
  if (call.Fails(nullptr, 0)) return -1;
  const Json::Value& scenario = call.scenario();
  const Json::Value& wanted = scenario["psam_slot"];
  if (!scenario["psam"].isString() ||
      (wanted.isInt() && wanted.asInt() != slot)) {
    return call.Result(-2);
  }
  call.Write(psam, 512, scenario["psam"].asString());
  return call.Result(0);
}
