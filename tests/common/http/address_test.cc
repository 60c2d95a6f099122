#include "common/http/address.h"

#include <gtest/gtest.h>

namespace comm {
namespace http {
namespace {

TEST(AddressForLog, HidesThePasswordAndNothingElse) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://user:secret@host:8080/path", "http://user:***@host:8080/path"},
      {"https://user:p@ss@host/", "https://user:***@host/"},
      {"http://user:secret@host", "http://user:***@host"},
      {"http://:secret@host/", "http://:***@host/"},
      {"http://user@host/", "http://user@host/"},
      {"http://host:8080/a@b", "http://host:8080/a@b"},
      {"http://host/?who=a:b@c", "http://host/?who=a:b@c"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"./sim/address", "./sim/address"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddressForLog(c.url), c.shown) << c.url;
  }
}

}  // namespace
}  // namespace http
}  // namespace comm
