/*
 * Loads a shared library and looks up each of the thirteen standard exports by name into the typed
 * pointers of Exports. A failed lookup leaves its pointer null and adds its name to a
 * blank-separated list of missing exports. Load accepts a library that has at least one export. It
 * commits the handle, the pointers and the missing list to the object only after all lookups
 * succeed in that sense, so a Load that fails leaves whatever the object held before untouched.
 */
#include "cli/exports.h"

#include <string>
#include <utility>

namespace varno {
namespace cli {
namespace {

// Looks up one export. The lookup's error text is discarded because a missing export is not an
// error here, only a name for the list. Names are joined by one blank with no leading blank, in
// the order Load asks for them; for example, a library lacking cardno_exist and ec_decode yields
// "cardno_exist ec_decode". `found` counts the successful lookups so Load can tell an unrelated
// library from a partial one.
template <typename Function>
void Resolve(const comm::platform::SharedLibrary& library, const char* name,
             Function* function, int* found, std::string* missing) {
  std::string ignored;
  void* address = library.Symbol(name, &ignored);
  if (address == nullptr) {
    if (!missing->empty()) *missing += ' ';
    *missing += name;
    *function = nullptr;
    return;
  }
  // Converting an object pointer from the loader to a function pointer is
  // what every run-time lookup does; POSIX guarantees it works.
  *function = reinterpret_cast<Function>(address);
  ++*found;
}

}  // namespace

bool LoadedLibrary::Load(const std::string& path, std::string* error) {
  // Kept local until every export has been tried, so a failure below never replaces the library
  // this object already holds.
  comm::platform::SharedLibrary library;
  if (!comm::platform::SharedLibrary::Open(path, &library, error)) {
    return false;
  }
  Exports exports;
  std::string missing;
  int found = 0;
  Resolve(library, "authorization", &exports.authorization, &found, &missing);
  Resolve(library, "business_handle", &exports.business_handle, &found,
          &missing);
  Resolve(library, "settle_handle", &exports.settle_handle, &found, &missing);
  Resolve(library, "authenticate", &exports.authenticate, &found, &missing);
  Resolve(library, "read_cardnum", &exports.read_cardnum, &found, &missing);
  Resolve(library, "read_cardnum_and_name", &exports.read_cardnum_and_name,
          &found, &missing);
  Resolve(library, "get_login_state", &exports.get_login_state, &found,
          &missing);
  Resolve(library, "get_funid_list", &exports.get_funid_list, &found, &missing);
  Resolve(library, "auth_by_org_and_user", &exports.auth_by_org_and_user,
          &found, &missing);
  Resolve(library, "auth_and_get_authcode", &exports.auth_and_get_authcode,
          &found, &missing);
  Resolve(library, "authorization_by_pwd", &exports.authorization_by_pwd,
          &found, &missing);
  Resolve(library, "cardno_exist", &exports.cardno_exist, &found, &missing);
  Resolve(library, "ec_decode", &exports.ec_decode, &found, &missing);
  // Only a library with no export at all is refused; one with twelve of the thirteen is loaded,
  // and its callers see the null pointer.
  if (found == 0) {
    *error = path + " has none of the exports";
    return false;
  }
  // The handle moves in together with the pointers resolved from it, so the pointers stay tied to
  // the handle they came from.
  library_ = std::move(library);
  exports_ = exports;
  missing_ = std::move(missing);
  return true;
}

}  // namespace cli
}  // namespace varno
