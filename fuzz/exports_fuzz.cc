// The HIS-facing path with a hostile service: the manager carries a business,
// settlement or card-number request over real HTTP to a loopback server that
// answers every post with the input. The first byte chooses the form and the
// operation, the rest is the service's answer.

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/codec/text.h"
#include "common/fingerprint/fingerprint.h"
#include "standard/source/auth/VarnoAuthorizationInterface.h"
#include "standard/source/framework/VarnoManager.h"
#include "standard/source/net/ServiceDocument.h"
#include "standard/source/net/Servicer.h"
#include "standard/source/settle/SettleRecord.h"
#include "tests/standard/framework/test_config.h"

namespace {

// Answers every post with the current canned reply. Lives for the process.
class CannedService {
 public:
  CannedService() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    server_.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      res.set_content(reply_, "application/json");
    });
    // The socket listens from bind on, so early posts wait in its queue.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  void set_reply(std::string reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = std::move(reply);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  std::string reply_;
  int port_ = 0;
};

// The organisation login followed by the operator login with the same
// credentials: the mode without dialogs. Every request may go out.
class PlainAuthorization : public varno::VarnoAuthorizationInterface {
 public:
  bool Login(const std::string& account, const std::string& password,
             std::string* error) override {
    std::string mode, bka553, version, code;
    std::vector<std::string> funids;
    std::map<std::string, std::string> info;
    return servicer->GainOrgInfo(account, password, &mode, &bka553, &version,
                                 &funids, &info, error) &&
           servicer->LoginByPassword(account, password, &code, error);
  }
  bool CheckRequest(varno::ServiceDocument*, std::string*) override {
    return true;
  }
  bool ClearCertificateCache() override { return true; }

  varno::Servicer* servicer = nullptr;
};

// The HIS speaks the locale's code page, as the library's own delegate has it.
class LocaleDelegate : public varno::VarnoManager::Delegate {
 public:
  bool DecodeCertificate(varno::VarnoManager*, varno::ServiceDocument*,
                         std::string* error) override {
    *error = "no certificates here";
    return false;
  }
  std::string ToServiceText(const std::string& text) override {
    return comm::AnsiToUtf8(text);
  }
  std::string FromServiceText(const std::string& text) override {
    return comm::Utf8ToAnsi(text);
  }
};

// One manager for each business form, as a library loaded with that manifest.
struct Library {
  explicit Library(const CannedService& service, bool xml) {
    config.Set("main_url", service.url("/"));
    config.Set("settle_url", service.url("/settle"));
    config.Set("xml_format", xml ? "1" : "0");
    config.Set("timeout", "10");
    manager = std::make_unique<varno::VarnoManager>(&authorization, &delegate,
                                                    *config.get());
    authorization.servicer = manager->servicer();
  }

  varno::testing::TestConfig config;
  PlainAuthorization authorization;
  LocaleDelegate delegate;
  std::unique_ptr<varno::VarnoManager> manager;
};

constexpr char kBusiness[] =
    R"({"funid":"F09.01.01.01","usr":"org001","pwd":"orgpass",)"
    R"("data":{"aac003":"name","aac002":"110101199001011234"}})";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  comm::LoadHardwareInfo();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static CannedService* service = new CannedService;
  static Library* libraries[2] = {new Library(*service, false),
                                  new Library(*service, true)};
  const uint8_t choice = data[0];
  Library& library = *libraries[choice & 1];
  varno::VarnoManager& manager = *library.manager;
  service->set_reply(std::string(reinterpret_cast<const char*>(data) + 1,
                                 size - 1));
  // Logged in already, or the answer also serves the on-demand login.
  manager.set_authCode((choice & 2) ? "" : "CODE");
  library.config.Set("settle_xml_format", (choice & 4) ? "1" : "0");

  std::string reply, error;
  switch ((choice >> 3) % 3) {
    case 0:
      // No success without a reply for the HIS.
      if (manager.HandleBusiness(kBusiness, &reply, &error) && reply.empty()) {
        __builtin_trap();
      }
      break;
    case 1: {
      // The reply is read for the journal too, which writes nothing here.
      library.config.Set("settle_journal", "off");
      varno::SettleRecord record(kBusiness, *library.config.get());
      if (manager.HandleSettle(kBusiness, &reply, &error, &record) &&
          reply.empty()) {
        __builtin_trap();
      }
      break;
    }
    case 2: {
      bool exists = false;
      manager.servicer()->IsCardNoExist("6222000011112222", &exists, &error);
      break;
    }
  }
  return 0;
}
