// The dialog program for tests, named varno-dialogs as the real one: it
// speaks the same conversation with the libraries, but the scripted dialogs
// of scripted_dialogs.h answer instead of an operator, and no display is
// needed.

#include <string>

#include "certificate/source/ui/RemoteDialogs.h"
#include "common/platform/helper_process.h"
#include "common/ui/dialog_peer.h"
#include "standard/source/ui/RemoteDialogs.h"
#include "tests/support/scripted_ui/scripted_dialogs.h"

int main() {
  comm::platform::ByteChannel channel = comm::platform::ByteChannel::Adopt(
      comm::platform::HelperProcess::kChannelDescriptor);
  comm::ui::DialogPeer peer(&channel);
  std::string error;
  Json::Value ready;
  ready["platform"] = "scripted";
  if (!peer.Note("ready", ready, &error)) return 4;
  auto standard = varno_test::NewScriptedDialogs();
  auto certificate = varno_test::NewScriptedQrDialogs();
  comm::ui::DialogPeer::Handlers handlers =
      varno::ui::ServeDialogs(standard.get(), &peer);
  handlers.merge(qem::ui::ServeDialogs(certificate.get()));
  while (peer.ServeOne(handlers, &error)) {
  }
  return error.empty() ? 0 : 4;
}
