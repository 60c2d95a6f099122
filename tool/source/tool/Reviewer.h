#ifndef TOOL_SOURCE_TOOL_REVIEWER_H_
#define TOOL_SOURCE_TOOL_REVIEWER_H_

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace Json {
class Value;
}  // namespace Json

namespace comm {
class HttpClientProxy;
}  // namespace comm

namespace varno {
namespace tool {

class WorkstationInfo;

// The tool's one link to the service: carries the logged-in operator and
// sends the login, the review-status query and the declaration. Owned by the
// login dialog for the whole run and lent to the declaration dialog. One call
// at a time; a dialog may run a call on a worker thread while its window
// waits, but never two at once.
class Reviewer {
 public:
  // The service and how to speak to it, as the tool's settings say.
  struct Service {
    Service() = default;
    Service(std::string address, bool xml_wire, std::string key)
        : url(std::move(address)), xml(xml_wire), field_key(std::move(key)) {}

    std::string url;
    // The SOAP-style envelope instead of JSON.
    bool xml = false;
    // The key of the field cipher.
    std::string field_key;
    // Replies longer than this fail; no cap unless one is given.
    size_t max_reply_bytes = std::numeric_limits<size_t>::max();
  };

  // `workstation` must outlive the reviewer; null: the values of
  // WorkstationInfo::Instance(), read on the first request that sends them.
  // Sends nothing.
  Reviewer(const Service& service, const WorkstationInfo* workstation);
  ~Reviewer();
  Reviewer(const Reviewer&) = delete;
  Reviewer& operator=(const Reviewer&) = delete;

  // Texts are wide (UTF-16) as the dialogs hold them. On failure `error` gets
  // the transport's text when there is one, else the service's cause (maybe
  // empty); on success it is left alone.
  bool SignIn(const std::u16string& user, const std::u16string& password,
              std::u16string* error);
  // True when the service answers with success and does not say the
  // workstation was declared already.
  bool QueryReviewStatus(std::u16string* error);
  bool SubmitDeclaration(const std::u16string& category,
                         const std::u16string& purpose,
                         const std::u16string& camera,
                         const std::u16string& position,
                         std::u16string* registration, std::u16string* error);

  std::u16string GetDisplayName() const;
  std::u16string GetOrgName() const;
  std::u16string GetOrgCode() const;

 private:
  // Posts `request` and reads the reply into `reply` (null when it does not
  // parse). On failure logs `failure_log` with the reply and sets `error`.
  bool Exchange(const Json::Value& request, const char* failure_log,
                Json::Value* reply, std::u16string* error);
  // The seven workstation members, into the request's `data`.
  void AddWorkstation(Json::Value* data) const;

  std::u16string user_;
  std::u16string display_name_;
  std::u16string password_;
  std::u16string org_name_;
  std::u16string org_code_;
  const WorkstationInfo* workstation_;  // null: the process-wide record
  const std::string field_key_;
  std::unique_ptr<comm::HttpClientProxy> proxy_;
};

}  // namespace tool
}  // namespace varno

#endif  // TOOL_SOURCE_TOOL_REVIEWER_H_
