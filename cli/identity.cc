/*
 * Builds the text `varnoctl identity` prints: one identifier line, then a name line and indented
 * source and reason lines for each part that ExplainTerminalId returned.
 */
#include "cli/identity.h"

#include <vector>

#include "common/fingerprint/fingerprint.h"

namespace varno {
namespace cli {

std::string IdentityReport(const comm::platform::MachineReader& reader) {
  std::string id;
  std::vector<comm::IdentifierPart> parts;
  std::string error;
  if (!comm::ExplainTerminalId(&id, &parts, &error, reader)) {
    // On failure the unknown-identifier constant is shown with the error, and any parts it filled
    // are still listed.
    id = std::string(comm::kUnknownTerminalId) + " (no digest: " + error + ")";
  }
  std::string text = "terminal identifier: " + id + "\n";
  for (const comm::IdentifierPart& part : parts) {
    text += part.name + ": " + part.value + "\n";
    text += "  source: " + part.source + "\n";
    text += "  reason: " + part.reason + "\n";
  }
  return text;
}

}  // namespace cli
}  // namespace varno
