#include "standard/source/framework/VarnoApp.h"

#include <memory>

#include "common/config/ManagerConfig.h"
#include "common/configured/configured.h"
#include "common/logging/logging.h"
#include "standard/source/auth/VarnoAuthorization.h"
#include "standard/source/framework/VarnoManager.h"
#include "standard/source/ui/Dialogs.h"

namespace varno {
namespace {

constexpr char kProgramName[] = "varno_standard";

}  // namespace

VarnoApp& VarnoApp::Get() {
  // Built on the first exported call rather than at load: by then every
  // static of the library and of the libraries it links is initialised,
  // whatever the link order, and its destructor runs when the library is
  // unloaded, before those statics go.
  static VarnoApp app;
  return app;
}

VarnoApp::VarnoApp() {
  // The library's settings are read here and handed to whatever needs them.
  comm::config::ManagerConfig& config = comm::config::ManagerConfig::Instance();
  comm::SetUpLogging(kProgramName, comm::ConfiguredLogSettings(config));
  authorization_ = std::make_unique<VarnoAuthorization>();
  manager_ = std::make_unique<VarnoManager>(authorization_.get(),
                                            authorization_.get(), config);
  authorization_->AttachServicer(manager_->servicer());
  authorization_->set_manager(manager_.get());
  // The fingerprint's failure box is meant for the operator, not the log.
  ui::RouteMessageBoxes();
}

VarnoApp::~VarnoApp() {
  authorization_.reset();
  manager_.reset();
  ui::StopRoutingMessageBoxes();
  ui::ReleaseDialogs();
  comm::ShutDownLogging();
}

}  // namespace varno
