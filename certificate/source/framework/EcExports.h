#ifndef CERTIFICATE_SOURCE_FRAMEWORK_ECEXPORTS_H_
#define CERTIFICATE_SOURCE_FRAMEWORK_ECEXPORTS_H_

#include <string>

namespace qem {

// The work behind the exports of libqem-certificate.so, with the result as a
// string instead of a caller's buffer. Texts in the locale's character set.
// Each returns 0 with `output` set to the result, or -1 with `output` set to
// the error reply ({"cause":...,"data":{},"flag":"0"} and a line feed).
// Nothing is thrown. Any thread, several at once; may show the code dialog.
int EcTransText(const std::string& input, std::string* output);
int EcTransInnerText(const std::string& url, const std::string& input,
                     std::string* output);
// On success `output` is empty.
int AccessInsuredInfoText(const std::string& aaz501, const std::string& aab301,
                          std::string* output);

}  // namespace qem

#endif  // CERTIFICATE_SOURCE_FRAMEWORK_ECEXPORTS_H_
