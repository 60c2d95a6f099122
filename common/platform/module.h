#ifndef COMMON_PLATFORM_MODULE_H_
#define COMMON_PLATFORM_MODULE_H_

#include <string>

namespace comm {
namespace platform {

// Directory (with a trailing "/") of the module that contains `address`; the
// host executable's directory when the address belongs to no module.
std::string ModuleDirectoryOf(const void* address);

// Full path of the running program's file; empty when it cannot be read.
std::string ProgramPath();

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_MODULE_H_
