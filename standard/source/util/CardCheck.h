#ifndef STANDARD_SOURCE_UTIL_CARDCHECK_H_
#define STANDARD_SOURCE_UTIL_CARDCHECK_H_

#include <string>

#include "standard/source/util/CardNoValider.h"

namespace varno {

class QemIcCard;
class ServiceDocument;

namespace VarnoUtil {

// The card check of a business request that names the insured person by
// card: reads the card with `reader`, compares its number with `data.aaz500`
// and, when they match, copies the card identifier into `data.aaz501`. Writes
// `data.bkc616`: "01" when the card was read and matched, "02" otherwise;
// then `rule` (the operator login's card rule) decides: "20" asks `validator`
// to confirm the request's card number, "10" lets the request through, any
// other rule refuses with the reading's or the comparison's text. Texts are
// UTF-8; the reader's texts are converted from the locale's character set.
bool CheckCard(ServiceDocument* request, const std::string& rule,
               CardNoValider* validator, const QemIcCard& reader,
               std::string* error);

// The operator's confirmation of `card_no` (UTF-8) in the card-number
// dialog: fails without a card number, when the operator cancels, and with
// the reason when the dialog cannot be shown.
bool ConfirmCardNo(const std::string& card_no, std::string* error);

}  // namespace VarnoUtil
}  // namespace varno

#endif  // STANDARD_SOURCE_UTIL_CARDCHECK_H_
