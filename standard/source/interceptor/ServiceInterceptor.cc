#include "standard/source/interceptor/ServiceInterceptor.h"

#include <glog/logging.h>

#include <string>

#include "common/config/ManagerConfig.h"
#include "standard/source/framework/VarnoManager.h"
#include "standard/source/net/HisDocument.h"
#include "standard/source/net/ServiceDocument.h"
#include "standard/source/ui/Dialogs.h"

namespace varno {
namespace {

constexpr char kCaption[] = "医保提示";
constexpr char kBoardIdKey[] = "boardid";
constexpr char kPublicTypeMark[] = "public_type.";
// The login fails with this when the operator closes the password change the
// service demanded: the old password is no longer accepted.
constexpr char kPasswordChangeCancelled[] =
    "用户取消了修改密码，登录未完成，请重新登录并修改密码!";

}  // namespace

ServiceInterceptor::ServiceInterceptor(Servicer* servicer)
    : servicer_(servicer) {}

ServiceInterceptor::~ServiceInterceptor() = default;

void ServiceInterceptor::ShowNotice(const std::string& text) {
  if (text.empty()) return;
  ui::GetDialogs()->ShowMessage(text, kCaption);
}

void ServiceInterceptor::ShowBulletin(const std::string& id,
                                      const std::string& text) {
  if (id.empty() || servicer_ == nullptr) return;
  comm::config::ManagerConfig* config = servicer_->config();
  if (config->GetString(kBoardIdKey) == id) return;

  ui::BulletinChoice choice = ui::BulletinChoice::kClose;
  std::string error;
  if (!ui::GetDialogs()->ShowBulletin(text, &choice, &error)) {
    // A bulletin nobody saw must come again at the next login.
    LOG(ERROR) << "ShowBulletin failed:" << error;
    return;
  }
  if (choice != ui::BulletinChoice::kDoNotRemind) return;
  config->SetUserString(kBoardIdKey, id);
  if (!config->SaveUserValues()) {
    // The id comes from the service and may be of any size.
    LOG(ERROR) << "SaveUserValues failed for boardid:"
               << id.substr(0,
                            comm::config::ManagerConfig::kMaxSavedValueBytes);
  }
}

bool ServiceInterceptor::RequirePasswordChange(const std::string& user,
                                               std::string* error) {
  bool changed = false;
  std::string dialog_error;
  if (!ui::GetDialogs()->ChangePassword(user, this, &changed, &dialog_error)) {
    // The operator never saw the demand, so the login fails with the reason
    // instead of silently.
    LOG(ERROR) << "ChangePassword dialog failed:" << dialog_error;
    *error = dialog_error;
    return false;
  }
  if (!changed) *error = kPasswordChangeCancelled;
  return changed;
}

bool ServiceInterceptor::BeforePost(Servicer* servicer, VarnoManager* manager,
                                    ServiceDocument* document,
                                    std::string* error) {
  if (servicer != nullptr) servicer->CollectDeviceAndPsam(document);
  if (his::Funid(*document).find(kPublicTypeMark) != std::string::npos) {
    his::SetDataMember(document, "auth_token",
                       manager != nullptr ? manager->orgCode() : std::string());
  }
  return true;
}

bool ServiceInterceptor::ChangePassword(const std::string& user,
                                        const std::string& old_password,
                                        const std::string& new_password,
                                        std::string* error) {
  if (servicer_ == nullptr) return true;
  return servicer_->ModifyPwd(user, old_password, new_password, error);
}

}  // namespace varno
