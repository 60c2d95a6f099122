#ifndef COMMON_PLATFORM_MODULE_H_
#define COMMON_PLATFORM_MODULE_H_

#include <string>

namespace comm {
namespace platform {

// Directory (with a trailing "/") of the module that contains `address`; the
// host executable's directory when the address belongs to no module.
std::string ModuleDirectoryOf(const void* address);

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_MODULE_H_
