// The exports of libqem-certificate.so: the C boundary over EcExports.
// Calls of several threads run side by side: each decoding has its own
// request, proxy and transfer; the settings and the terminal values are
// read-only after their first use, and the code dialog keeps its own order
// (one at a time, a second asker waits).

// The export mark must be defined before the public header reads it.
// clang-format off
#include "certificate/source/framework/export.h"
#include "qem_certificate.h"
// clang-format on

#include <string>

#include "certificate/source/EcMessage.h"
#include "certificate/source/framework/EcExports.h"
#include "certificate/source/ui/Dialogs.h"
#include "common/config/ManagerConfig.h"
#include "common/configured/configured.h"
#include "common/exports/c_boundary.h"
#include "common/logging/call_line.h"
#include "common/logging/logging.h"

namespace {

using comm::exports::In;

constexpr char kProgramName[] = "qem_certificate";

// The size the header promises for the outputs whose size the caller does
// not pass, NUL included.
constexpr int kUnsizedOutputBytes = 65536;

// Fits `text` and its NUL into `size` bytes, or reports what was needed.
int CopyBounded(int rc, const std::string& text, char* output, int size) {
  if (size > 0 && comm::exports::Out(output, size, text)) return rc;
  const std::string failure = qem::message::FailureText(
      comm::exports::kInsufficientOutput + std::to_string(text.size()));
  if (size > 0 && !comm::exports::Out(output, size, failure)) {
    output[0] = '\0';
  }
  return -1;
}

// Logging is set up at the first call rather than at load, when the
// statics of the libraries this one links may not all be made yet.
void SetUpLoggingOnce() {
  static const bool set_up = [] {
    comm::SetUpLogging(
        kProgramName,
        comm::ConfiguredLogSettings(comm::config::ManagerConfig::Instance()));
    return true;
  }();
  static_cast<void>(set_up);
}

// The code dialog's module goes when the library goes, and so does the
// logging this library set up.
struct UnloadHook {
  ~UnloadHook() {
    qem::ui::ReleaseDialogs();
    comm::ShutDownLogging();
  }
} g_unload_hook;

// Every export: one log line, no exception across the boundary, the result
// within the caller's buffer.
template <typename Decode>
int Export(const char* name, char* output, int size, Decode decode) {
  comm::ExportCall call(name);
  SetUpLoggingOnce();
  if (output == nullptr) return call.Return(-1);
  try {
    std::string result;
    const int rc = decode(&result);
    return call.Return(CopyBounded(rc, result, output, size));
  } catch (...) {
    return call.Return(-1);
  }
}

}  // namespace

extern "C" {

QEM_CERTIFICATE_EXPORT int QEM_CERTIFICATE_CALL EcTrans(const char* input,
                                                        char* output) {
  return Export(__func__, output, kUnsizedOutputBytes, [&](std::string* out) {
    return qem::EcTransText(In(input), out);
  });
}

QEM_CERTIFICATE_EXPORT int QEM_CERTIFICATE_CALL EcTransInner(const char* url,
                                                             const char* input,
                                                             char* output) {
  return Export(__func__, output, kUnsizedOutputBytes, [&](std::string* out) {
    return qem::EcTransInnerText(In(url), In(input), out);
  });
}

QEM_CERTIFICATE_EXPORT int QEM_CERTIFICATE_CALL
AccessInsuredInfo(const char* aaz501, const char* aab301, char* output) {
  return Export(__func__, output, kUnsizedOutputBytes, [&](std::string* out) {
    return qem::AccessInsuredInfoText(In(aaz501), In(aab301), out);
  });
}

QEM_CERTIFICATE_EXPORT int QEM_CERTIFICATE_CALL
EcTransInnerEx(const char* url, const char* input, char* output, int size) {
  return Export(__func__, output, size, [&](std::string* out) {
    return qem::EcTransInnerText(In(url), In(input), out);
  });
}

}  // extern "C"
