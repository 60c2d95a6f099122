/*
 * Checks that the card in the reader belongs to the person a business request names, and records
 * the outcome in the request before the card rule decides. ReadCard takes one of two reader paths
 * by configuration and converts every text to UTF-8. CompareCard matches the number against aaz500
 * and writes the identifier into aaz501. CheckCard writes bkc616 in either case and then applies
 * the rule. ConfirmCardNo puts a card number before the operator through the card-number dialog.
 */
#include "standard/source/util/CardCheck.h"

#include <json/json.h>

#include <array>
#include <string>

#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "standard/source/net/HisDocument.h"
#include "standard/source/net/ServiceDocument.h"
#include "standard/source/ui/Dialogs.h"
#include "standard/source/util/qemiccard.h"

namespace varno {
namespace VarnoUtil {
namespace {

constexpr char kConfirmRule[] = "20";
constexpr char kPassRule[] = "10";
constexpr char kMatched[] = "01";
constexpr char kNotMatched[] = "02";
// Identifiers of this prefix carry no holder data to read.
constexpr char kNoHolderDataPrefix[] = "35";
constexpr char kCardMismatch[] =
    "传入的参数中医保卡号错误，与读卡器读到的不一致，传入的卡号：";
constexpr char kNoIdentifier[] = "Read card IdentiferNo fail!";
constexpr char kNoCardNo[] = "Could not found cardno in param！";
constexpr char kConfirmCancelled[] = "user cancel the cardno confirm!";

// What the reader gave, in UTF-8.
struct CardData {
  std::string number;
  std::string identifier;
  std::string name;
};

std::string Utf8(const std::string& text) { return comm::AnsiToUtf8(text); }

bool ReadCard(const QemIcCard& reader, CardData* card, std::string* error) {
  std::string reader_error;
  if (reader.config().IsThirdCard()) {
    std::string identifier, number, name, fourth;
    if (!reader.ReadCardBasic(&identifier, &number, &name, &fourth,
                              &reader_error)) {
      *error = Utf8(reader_error);
      return false;
    }
    *card = {Utf8(number), Utf8(identifier), Utf8(name)};
    return true;
  }
  std::string spare, number, identifier;
  if (!reader.SSC_ReadCardIdentifier(&spare, &number, &identifier,
                                     &reader_error)) {
    *error = Utf8(reader_error);
    return false;
  }
  // An empty identifier fails without setting `error`, so a later refusal under a rule other than
  // "10" or "20" carries an empty text.
  if (identifier.empty()) return false;
  card->number = Utf8(number);
  card->identifier = Utf8(identifier);
  // Compares only the first two characters; such a card returns with number and identifier but an
  // empty name.
  if (identifier.compare(0, 2, kNoHolderDataPrefix) == 0) return true;
  std::array<std::string, 12> outputs;
  if (!reader.SSC_GetCardInfo(&outputs, &reader_error)) {
    *error = Utf8(reader_error);
    return false;
  }
  card->name = Utf8(outputs[6]);
  return true;
}

bool CompareCard(const CardData& card, ServiceDocument* request,
                 std::string* error) {
  // The request is UTF-8 already: the manager converted it on the way in.
  std::string requested = his::DataMember(*request, "aaz500");
  if (card.number != requested) {
    *error = kCardMismatch + requested;
    return false;
  }
  // The third-card path can deliver an empty identifier, which is refused here even after the
  // number matched.
  if (card.identifier.empty()) {
    *error = kNoIdentifier;
    return false;
  }
  his::SetDataMember(request, "aaz501", card.identifier);
  return true;
}

}  // namespace

bool CheckCard(ServiceDocument* request, const std::string& rule,
               CardNoValider* validator, const QemIcCard& reader,
               std::string* error) {
  CardData card;
  std::string failure;
  // Reading stops at its first failure and the comparison is then skipped; `failure` keeps the
  // failing step's text.
  if (ReadCard(reader, &card, &failure) &&
      CompareCard(card, request, &failure)) {
    his::SetDataMember(request, "bkc616", kMatched);
    return true;
  }
  his::SetDataMember(request, "bkc616", kNotMatched);
  if (rule == kConfirmRule) {
    // Under rule "20" the validator's answer is final and its text, not the reading's, goes to
    // `error`; the validator gets aaz500 as the request has it.
    return validator->Confirm(his::DataMember(*request, "aaz500"), error);
  }
  if (rule == kPassRule) return true;
  *error = failure;
  return false;
}

bool ConfirmCardNo(const std::string& card_no, std::string* error) {
  // Checked before any dialog is shown.
  if (card_no.empty()) {
    *error = kNoCardNo;
    return false;
  }
  bool confirmed = false;
  std::string reason;
  if (!ui::GetDialogs()->ConfirmCardNo(card_no, &confirmed, &reason)) {
    *error = reason;
    return false;
  }
  if (!confirmed) {
    *error = kConfirmCancelled;
    return false;
  }
  return true;
}

}  // namespace VarnoUtil
}  // namespace varno
