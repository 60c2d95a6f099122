#ifndef STANDARD_SOURCE_SETTLE_SETTLEHANDLER_H_
#define STANDARD_SOURCE_SETTLE_SETTLEHANDLER_H_

#include <memory>
#include <string>

#include "common/http/HttpClientProxy.h"

namespace varno {

class SettleRecord;
class VarnoManager;

// Carries one settlement request to `settle_url`, as the XML envelope unless
// `settle_xml_format` says otherwise. Made for one settle_handle call and
// destroyed before it returns, so every call has a fresh transfer handle,
// and the post a connection of its own that libcurl never sends it over
// twice. Caller's thread only.
class SettleHandler {
 public:
  // Settings from the manager's configuration; `manager` must outlive this
  // object.
  explicit SettleHandler(VarnoManager* manager);
  ~SettleHandler();
  SettleHandler(const SettleHandler&) = delete;
  SettleHandler& operator=(const SettleHandler&) = delete;

  // `request` is the compact JSON text made by VarnoManager::PrepareSettle, in
  // the system code page. On success `reply` is the service's answer in the
  // system code page, whatever its flag or HTTP status. Otherwise fails with
  // the proxy's text (see HttpClientProxy::Post) or "Reply is not UTF-8 (HTTP
  // <status>)", in the system code page; once any byte of the request was
  // sent the service may have booked it, and the text begins with
  // "结算结果未知(outcome unknown): ". `record` is told just before the post
  // and after it.
  bool Handle(const std::string& request, std::string* reply,
              std::string* error, SettleRecord* record);

 private:
  std::unique_ptr<comm::HttpClientProxy> proxy_;
  VarnoManager* manager_;  // not owned
};

}  // namespace varno

#endif  // STANDARD_SOURCE_SETTLE_SETTLEHANDLER_H_
