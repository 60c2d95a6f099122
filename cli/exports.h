#ifndef CLI_EXPORTS_H_
#define CLI_EXPORTS_H_

#include <string>

#include "common/platform/library.h"
#include "include/varnostandard.h"

namespace varno {
namespace cli {

// Typed pointers to the library's exports, as a HIS resolves them by name.
// A pointer is null when the library lacks that export; the runner reports
// such a step as failed instead of refusing the whole library.
struct Exports {
  // The types come from the public header, so a change of a prototype
  // there breaks this build instead of a call at run time.
  using Authorization = decltype(&::authorization);
  using BusinessHandle = decltype(&::business_handle);
  using SettleHandle = decltype(&::settle_handle);
  using Authenticate = decltype(&::authenticate);
  using ReadCardNum = decltype(&::read_cardnum);
  using ReadCardNumAndName = decltype(&::read_cardnum_and_name);
  using GetLoginState = decltype(&::get_login_state);
  using GetFunidList = decltype(&::get_funid_list);
  using AuthByOrgAndUser = decltype(&::auth_by_org_and_user);
  using AuthAndGetAuthcode = decltype(&::auth_and_get_authcode);
  using AuthorizationByPwd = decltype(&::authorization_by_pwd);
  using CardnoExist = decltype(&::cardno_exist);
  using EcDecode = decltype(&::ec_decode);

  Authorization authorization = nullptr;
  BusinessHandle business_handle = nullptr;
  SettleHandle settle_handle = nullptr;
  Authenticate authenticate = nullptr;
  ReadCardNum read_cardnum = nullptr;
  ReadCardNumAndName read_cardnum_and_name = nullptr;
  GetLoginState get_login_state = nullptr;
  GetFunidList get_funid_list = nullptr;
  AuthByOrgAndUser auth_by_org_and_user = nullptr;
  AuthAndGetAuthcode auth_and_get_authcode = nullptr;
  AuthorizationByPwd authorization_by_pwd = nullptr;
  CardnoExist cardno_exist = nullptr;
  EcDecode ec_decode = nullptr;
};

// The library and the exports resolved from it. The pointers are valid as
// long as this object lives. Move-only, like the handle it holds.
class LoadedLibrary {
 public:
  LoadedLibrary() = default;
  LoadedLibrary(LoadedLibrary&&) = default;
  LoadedLibrary& operator=(LoadedLibrary&&) = default;
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // Loads `path` and resolves every export it has. Fails, with `error` set,
  // only when the library cannot be loaded or has none of the exports.
  bool Load(const std::string& path, std::string* error);

  const Exports& exports() const { return exports_; }
  // Names of the exports the library lacks, blank-separated; empty when it
  // has all of them.
  const std::string& missing() const { return missing_; }

 private:
  comm::platform::SharedLibrary library_;
  Exports exports_;
  std::string missing_;
};

}  // namespace cli
}  // namespace varno

#endif  // CLI_EXPORTS_H_
