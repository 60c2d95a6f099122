/* Compiled, never run: a host passes string literals to every input of both
 * public headers. Built as C and as C++ (literal_host.cc) with
 * -Wwrite-strings -Werror, so an input that loses its const breaks the
 * build. */

#include "qem_certificate.h"
#include "varnostandard.h"

static char error[4096];
static char result[65536];
static char flag[2];

int main(void) {
  int failures = 0;
  failures += authorization("org", "pwd", error) != 0;
  failures += business_handle("{}", sizeof result, result, error) != 0;
  failures += settle_handle("{}", sizeof result, result, error) != 0;
  failures += authenticate("a", "b", "c", error) != 0;
  failures += get_login_state(flag, "") != 0;
  failures += get_funid_list("org", "pwd", result, error) != 0;
  failures += auth_by_org_and_user("org", "pwd", "user", "pwd", error) != 0;
  failures += auth_and_get_authcode("a", "b", "c", "d", "e", error) != 0;
  failures += authorization_by_pwd("user", "pwd", error) != 0;
  failures += cardno_exist("card", flag, error) != 0;
  failures += ec_decode("{}", result, error) != 0;
  failures += EcTrans("{}", result) != 0;
  failures += EcTransInner("http://127.0.0.1/", "{}", result) != 0;
  failures += AccessInsuredInfo("aaz501", "aab301", result) != 0;
  failures +=
      EcTransInnerEx("http://127.0.0.1/", "{}", result, sizeof result) != 0;
  return failures;
}
