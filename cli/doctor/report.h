#ifndef CLI_DOCTOR_REPORT_H_
#define CLI_DOCTOR_REPORT_H_

#include <string>

#include "cli/doctor.h"

namespace varno {
namespace cli {

// A finding of each verdict, as every check writes them.
Finding Ok(std::string chinese, std::string english);
Finding Warn(std::string chinese, std::string english);
Finding Fail(std::string chinese, std::string english);

// `text` in double quotes, as the lines show values.
std::string Quoted(const std::string& text);

}  // namespace cli
}  // namespace varno

#endif  // CLI_DOCTOR_REPORT_H_
