#ifndef SIM_SERVICE_SCENARIO_H_
#define SIM_SERVICE_SCENARIO_H_

#include <json/json.h>

#include <string>
#include <vector>

namespace sim {

// Parses a scenario file's text and checks every member at every level
// against the members this program reads (see ScenarioHelp). A member it does
// not know is refused, the error naming it, where it stands
// ("users[2].pasword") and the known member nearest to it, so that a
// misspelling never passes for a setting that is silently ignored. Free
// members are allowed only where the scenario carries data the service hands
// out as it is: a card's person data, a certificate's `identity` and `data`,
// the canned replies' bodies and the function identifiers that key them.
bool ParseScenario(const std::string& text, Json::Value* scenario,
                   std::string* error);

// The members of one canned answer (a member of `replies`, or of the body of
// POST /_sim/replies) and the values the answer could not be sent with: a
// status outside 100 to 599, a `raw_base64` that is not base64. `where` names
// the answer in the error.
bool CheckCannedAnswer(const Json::Value& answer, const std::string& where,
                       std::string* error);

// The HTTP statuses a canned answer or a fault may send.
constexpr int kLowestStatus = 100;
constexpr int kHighestStatus = 599;
bool IsHttpStatus(int status);

// The member names of one fault object (its values are checked by
// ParseFault).
bool CheckFaultMembers(const Json::Value& fault, const std::string& where,
                       std::string* error);

// "where.name", or where["name"] when the name is no plain word.
std::string MemberPath(const std::string& where, const std::string& name);

// Every scenario member with an example and its meaning, level by level, as
// --help prints it.
std::string ScenarioHelp();

// Every member name the scenario check knows, at any level.
std::vector<std::string> ScenarioMemberNames();

}  // namespace sim

#endif  // SIM_SERVICE_SCENARIO_H_
