#include "certificate/source/framework/EcExports.h"

#include <exception>
#include <string>

#include "certificate/source/EcMessage.h"
#include "certificate/source/MedicalECDecoder.h"
#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/platform/codepage.h"

namespace qem {
namespace {

// UTF-8 here; handed out in the HIS's code page.
constexpr char kNoAddress[] = "服务地址不能为空";
constexpr char kNoConfiguredAddress[] = "配置文件里的服务地址为空";

// A service's cause can be of any length; cut, it keeps every error reply
// far below the size the unsized outputs promise.
constexpr size_t kMaxCauseBytes = 4095;

int Fail(const std::string& cause, std::string* output) {
  *output = message::FailureText(comm::CutAtCharacter(
      cause, kMaxCauseBytes, comm::platform::HisCharset()));
  return -1;
}

// Takes the code page the HIS speaks anew for each call: the host may set
// its locale after loading the library.
bool UseHisCodePage(std::string* output) {
  std::string unusable;
  if (comm::config::ManagerConfig::Instance().UseHisCodePage(&unusable)) {
    return true;
  }
  Fail(unusable, output);
  return false;
}

// A decoder bounded as the library's settings say.
MedicalECDecoder DecoderFor(const std::string& url) {
  const comm::config::ManagerConfig& config =
      comm::config::ManagerConfig::Instance();
  return MedicalECDecoder(url, config.GetTimeout(), config.GetMaxReplyBytes());
}

}  // namespace

int EcTransInnerText(const std::string& url, const std::string& input,
                     std::string* output) {
  try {
    if (!UseHisCodePage(output)) return -1;
    if (url.empty()) return Fail(comm::Utf8ToAnsi(kNoAddress), output);
    MedicalECDecoder decoder = DecoderFor(url);
    std::string result;
    std::string error;
    if (decoder.Decode(input, &result, &error) != 0) return Fail(error, output);
    *output = result;
    return 0;
  } catch (const std::exception& e) {
    return Fail(e.what(), output);
  } catch (...) {
    return Fail("unknown failure", output);
  }
}

int EcTransText(const std::string& input, std::string* output) {
  try {
    return EcTransInnerText(
        comm::config::ManagerConfig::Instance().GetMainUrl(), input, output);
  } catch (const std::exception& e) {
    return Fail(e.what(), output);
  }
}

int AccessInsuredInfoText(const std::string& aaz501, const std::string& aab301,
                          std::string* output) {
  try {
    if (!UseHisCodePage(output)) return -1;
    const std::string url =
        comm::config::ManagerConfig::Instance().GetMainUrl();
    if (url.empty())
      return Fail(comm::Utf8ToAnsi(kNoConfiguredAddress), output);
    MedicalECDecoder decoder = DecoderFor(url);
    std::string error;
    if (decoder.ReportAccess(aaz501, aab301, &error) != 0) {
      return Fail(error, output);
    }
    output->clear();
    return 0;
  } catch (const std::exception& e) {
    return Fail(e.what(), output);
  } catch (...) {
    return Fail("unknown failure", output);
  }
}

}  // namespace qem
