#ifndef STANDARD_SOURCE_UTIL_CARDNOVALIDER_H_
#define STANDARD_SOURCE_UTIL_CARDNOVALIDER_H_

#include <string>

namespace varno {
namespace VarnoUtil {

// Asks the operator to confirm a card number when the card that was read does
// not settle the identity question by itself. Implemented by the
// authorization object; caller's thread only.
class CardNoValider {
 public:
  // `card_no` is UTF-8. True when the operator confirmed; on failure or
  // refusal returns false and may set `error` (UTF-8).
  virtual bool Confirm(const std::string& card_no, std::string* error) = 0;

 protected:
  virtual ~CardNoValider() = default;
};

}  // namespace VarnoUtil
}  // namespace varno

#endif  // STANDARD_SOURCE_UTIL_CARDNOVALIDER_H_
