#ifndef TESTS_SUPPORT_ENVIRONMENT_H_
#define TESTS_SUPPORT_ENVIRONMENT_H_

#include <cstdlib>
#include <string>

namespace varno_test {

// Sets the variable `name` of this process's environment to `value`, or
// removes it when `value` is empty; child processes started later inherit
// it.
inline void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
#endif
}

}  // namespace varno_test

#endif  // TESTS_SUPPORT_ENVIRONMENT_H_
