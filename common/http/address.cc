#include "common/http/address.h"

#include <string>

namespace comm {
namespace http {

std::string AddressForLog(const std::string& url) {
  const std::string::size_type scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  const std::string::size_type authority = scheme_end + 3;
  std::string::size_type authority_end = url.find_first_of("/?#", authority);
  if (authority_end == std::string::npos) authority_end = url.size();
  // The last "@" ends the user part: a password may itself hold an "@"
  // when its writer did not escape it.
  const std::string::size_type at = url.rfind('@', authority_end - 1);
  if (at == std::string::npos || at < authority) return url;
  const std::string::size_type colon = url.find(':', authority);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

}  // namespace http
}  // namespace comm
