#ifndef STANDARD_SOURCE_AUTH_VARNOAUTHORIZATIONINTERFACE_H_
#define STANDARD_SOURCE_AUTH_VARNOAUTHORIZATIONINTERFACE_H_

#include <string>

namespace varno {

class ServiceDocument;

// The face of the operator-authorization object that the manager uses. The
// implementation is created before the manager and outlives it; the manager
// never owns it. Any thread; Login runs one at a time, under the manager's
// login gate.
class VarnoAuthorizationInterface {
 public:
  virtual ~VarnoAuthorizationInterface() = default;

  // Organisation login followed by the operator authentication that the
  // organisation's auth mode asks for. Texts are passed on as the HIS gave
  // them. On failure returns false and sets `error` (UTF-8).
  virtual bool Login(const std::string& account, const std::string& password,
                     std::string* error) = 0;

  // Decides whether one business or settlement request may go out; may write
  // members into `request` (the card check outcome, certificate data). On
  // failure returns false and sets `error` (UTF-8).
  virtual bool CheckRequest(ServiceDocument* request, std::string* error) = 0;

  // Forgets the cached electronic certificate. Always returns true.
  virtual bool ClearCertificateCache() = 0;
};

}  // namespace varno

#endif  // STANDARD_SOURCE_AUTH_VARNOAUTHORIZATIONINTERFACE_H_
