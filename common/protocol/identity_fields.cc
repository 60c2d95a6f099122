/*
 * Goes through the identity members of a request's data object in kEncipheredFields order and
 * replaces each scalar value in place with whatever the caller's encipher function returns.
 */
#include "common/protocol/identity_fields.h"

#include <cstring>

#include "common/json/json.h"
#include "common/protocol/fields.h"

namespace comm {
namespace protocol {

void EncipherIdentityFields(
    Json::Value* request,
    const std::function<std::string(const std::string& plain)>& encipher) {
  if (!request->isObject()) return;
  // find comes first because operator[] on a request without data would add a null data member to
  // it.
  Json::Value* data = request->find("data", "data" + 4) != nullptr
                          ? &(*request)["data"]
                          : nullptr;
  if (data == nullptr || !data->isObject()) return;
  for (const char* name : kEncipheredFields) {
    const Json::Value* member = data->find(name, name + std::strlen(name));
    if (member == nullptr) continue;
    if (!member->isString() && !member->isNumeric() && !member->isBool()) {
      continue;
    }
    const std::string plain = JsonText(*member);
    if (plain.empty()) continue;
    (*data)[name] = encipher(plain);
  }
}

}  // namespace protocol
}  // namespace comm
