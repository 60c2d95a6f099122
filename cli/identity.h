#ifndef CLI_IDENTITY_H_
#define CLI_IDENTITY_H_

#include <string>

#include "common/platform/machine.h"

namespace varno {
namespace cli {

// What `varnoctl identity` prints: the terminal identifier that the library
// sends with every login, then each part in the order the parts are digested,
// with its value, its source and why that source was chosen, so hospital IT
// can compare two machines or two users line by line. The same readers the
// library uses make it.
std::string IdentityReport(const comm::platform::MachineReader& reader);

}  // namespace cli
}  // namespace varno

#endif  // CLI_IDENTITY_H_
