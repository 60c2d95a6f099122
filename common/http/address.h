#ifndef COMMON_HTTP_ADDRESS_H_
#define COMMON_HTTP_ADDRESS_H_

#include <string>

namespace comm {
namespace http {

// `url` as it may be logged or shown: a password in its user part becomes
// "***" ("http://user:***@host/"); everything else stays as written, so the
// address can still be recognised and compared with the settings.
std::string AddressForLog(const std::string& url);

}  // namespace http
}  // namespace comm

#endif  // COMMON_HTTP_ADDRESS_H_
