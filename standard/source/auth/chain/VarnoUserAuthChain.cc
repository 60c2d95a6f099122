/*
 * Builds and runs the operator authentication steps of one login. The builder creates one login
 * request and gives every step its address. Build puts a password step ahead of a card step, as
 * the auth mode asks. Each step's Run does its own part, writes into the shared request through
 * the servicer and marks its login kind, then either hands on to the next step or submits the
 * login, as the all-required flag decides. The password step shows the login dialog, which calls
 * it back for face, password and password-change input.
 */
#include "standard/source/auth/chain/VarnoUserAuthChain.h"

#include <memory>
#include <string>
#include <utility>

#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/fingerprint/fingerprint.h"
#include "standard/source/auth/AuthMode.h"
#include "standard/source/net/Servicer.h"
#include "standard/source/ui/Dialogs.h"
#include "standard/source/util/qemiccard.h"

namespace varno {
namespace {

// AddLoginKind maps these bit values to flag positions: 128 to position 0, 64 to position 1, 32 to
// position 2.
constexpr unsigned kPasswordKind = 128;
constexpr unsigned kCardKind = 64;
constexpr unsigned kFaceKind = 32;
constexpr char kPasswordChanged[] = "修改密码成功";
constexpr char kCaption[] = "医保提示";

}  // namespace

VarnoUserAuthChainItem::VarnoUserAuthChainItem(bool all_required,
                                               Servicer* servicer,
                                               ServiceDocument* request)
    : allRequired_(all_required), servicer_(servicer), request_(request) {}

VarnoUserAuthChainItem::~VarnoUserAuthChainItem() = default;

void VarnoUserAuthChainItem::set_next_step(
    std::unique_ptr<VarnoUserAuthChainItem> next) {
  // The raw pointer is taken before the move, because `next` is empty afterwards. It keeps the
  // step's own type, so Run can be called without casting ChainItem::next().
  nextStep_ = next.get();
  SetNext(std::move(next));
}

bool VarnoUserAuthChainItem::Continue(std::string* auth_code,
                                      std::string* error) {
  // In all-required mode the step with no next step is the one that submits. In the other mode
  // each successful step submits at once.
  if (allRequired_ && nextStep_ != nullptr) {
    return nextStep_->Run(auth_code, error);
  }
  return servicer_->SubmitLogin(request_, auth_code, error);
}

// Merges `kind` into the eight-character flag string already in the request. For example,
// "01000000" in the request and kind 128 (0x80, matched at i = 0) give "11000000". Characters
// other than '1' count as unset, and characters past the eighth are dropped.
void VarnoUserAuthChainItem::AddLoginKind(unsigned kind) {
  std::string kinds = request_->DataText("bka540");
  std::string flags(8, '0');
  for (size_t i = 0; i < flags.size() && i < kinds.size(); ++i) {
    if (kinds[i] == '1') flags[i] = '1';
  }
  for (size_t i = 0; i < flags.size(); ++i) {
    if ((kind & (0x80u >> i)) != 0) flags[i] = '1';
  }
  servicer_->SetLoginKind(request_, flags);
}

VarnoUserAuthPwd::VarnoUserAuthPwd(bool all_required, Servicer* servicer,
                                   ServiceDocument* request)
    : VarnoUserAuthChainItem(all_required, servicer, request) {}

VarnoUserAuthPwd::~VarnoUserAuthPwd() = default;

bool VarnoUserAuthPwd::Run(std::string* auth_code, std::string* error) {
  ui::LoginOptions options;
  options.test_env = servicer()->config()->IsTestEnv();
  options.ssc_city = servicer()->config()->GetSscCity();
  bool accepted = false;
  std::string reason;
  // While the dialog is shown it calls Face, Password and ModifyPassword on this object, so the
  // request is already filled when the dialog returns accepted.
  bool shown = ui::GetDialogs()->ShowLogin(options, this, &accepted, &reason);
  if (shown && accepted) {
    // Only Face sets this, and only outside all-required mode. Sending the request again would log
    // in a second time.
    if (faceLoggedIn_) {
      // The face login has been sent and answered already.
      *auth_code = faceAuthCode_;
      return true;
    }
    return Continue(auth_code, error);
  }
  // Otherwise this step's failure passes to the next step, which may overwrite `error`.
  if (all_required() || next_step() == nullptr) {
    // Closed by the operator: no text. Never shown: the operator must learn
    // why nothing happened.
    if (!shown) *error = reason;
    return false;
  }
  return next_step()->Run(auth_code, error);
}

bool VarnoUserAuthPwd::Face(const std::string& image, std::string* auth_code,
                            std::string* error) {
  // In all-required mode the image only joins the request; the login that Continue sends later
  // carries it.
  if (all_required()) {
    servicer()->SetFaceData(request(), image);
    AddLoginKind(kFaceKind);
    return true;
  }
  if (!servicer()->LoginByFace(image, auth_code, error)) return false;
  // An empty code leaves the flag clear, so Run then submits the request as usual.
  faceLoggedIn_ = !auth_code->empty();
  faceAuthCode_ = *auth_code;
  return true;
}

bool VarnoUserAuthPwd::Password(const std::string& user,
                                const std::string& password,
                                const std::string& extra, std::string* error) {
  // The dialog speaks UTF-8; the service has these two in the workstation's
  // code page, as every other login sends them.
  std::string user_text;
  std::string password_text;
  // If either conversion throws, nothing is written to the request and no kind flag is set.
  try {
    user_text = comm::Utf8ToAnsi(user);
    password_text = comm::Utf8ToAnsi(password);
  } catch (const comm::ConversionError& e) {
    *error = e.what();
    return false;
  }
  servicer()->SetUser(request(), user_text);
  servicer()->SetPassword(request(), password_text);
  AddLoginKind(kPasswordKind);
  return true;
}

void VarnoUserAuthPwd::ModifyPassword() {
  bool changed = false;
  std::string error;
  ui::Dialogs* dialogs = ui::GetDialogs();
  // The dialog gets an empty first argument and this object as delegate, so the change itself goes
  // through ChangePassword. A dialog that fails shows its error text; a dialog closed without a
  // change shows nothing.
  if (!dialogs->ChangePassword(std::string(), this, &changed, &error)) {
    dialogs->ShowMessage(error, kCaption);
    return;
  }
  if (changed) dialogs->ShowMessage(kPasswordChanged, kCaption);
}

bool VarnoUserAuthPwd::ChangePassword(const std::string& user,
                                      const std::string& current,
                                      const std::string& replacement,
                                      std::string* error) {
  if (servicer() == nullptr) return true;
  return servicer()->ModifyPwd(user, current, replacement, error);
}

VarnoUserAuthReadCard::VarnoUserAuthReadCard(bool all_required,
                                             Servicer* servicer,
                                             ServiceDocument* request)
    : VarnoUserAuthChainItem(all_required, servicer, request) {}

VarnoUserAuthReadCard::~VarnoUserAuthReadCard() = default;

bool VarnoUserAuthReadCard::Run(std::string* auth_code, std::string* error) {
  // When the read fails, the reader's text stays in `error` unless a next step runs and replaces
  // it.
  if (ReadCard(error)) return Continue(auth_code, error);
  if (all_required()) return false;
  if (next_step() == nullptr) return false;
  return next_step()->Run(auth_code, error);
}

bool VarnoUserAuthReadCard::ReadCard(std::string* error) {
  QemIcCard reader(*servicer()->config());
  std::string card;
  std::string device;
  std::string psam;
  std::string reader_error;
  // The device and PSAM numbers are read only after the card number succeeds. The request is
  // written only when both reads succeed, and the reader's texts are converted to UTF-8 first.
  if (!reader.ReadCardNo(&card, &reader_error) ||
      !reader.ReadDeviceAndPsam(&device, &psam, &reader_error)) {
    *error = comm::AnsiToUtf8(reader_error);
    return false;
  }
  servicer()->SetCardNo(request(), comm::AnsiToUtf8(card));
  servicer()->SetPsamId(request(), comm::AnsiToUtf8(psam));
  servicer()->SetDeviceId(request(), comm::AnsiToUtf8(device));
  AddLoginKind(kCardKind);
  return true;
}

VarnoUserAuthChainBuilder::VarnoUserAuthChainBuilder(const AuthMode& mode,
                                                     Servicer* servicer)
    : servicer_(servicer), mode_(mode) {
  // The request exists before Build runs, and every step keeps its address.
  servicer_->NewLoginRequest(comm::GetTerminalId(), &request_);
}

VarnoUserAuthChainBuilder::~VarnoUserAuthChainBuilder() = default;

std::unique_ptr<ChainItem> VarnoUserAuthChainBuilder::Build() {
  bool all_required = mode_.IsAllRequired();
  std::unique_ptr<VarnoUserAuthChainItem> password;
  std::unique_ptr<VarnoUserAuthChainItem> card;
  if (mode_.HasMethod(AuthMode::kPassword)) {
    password =
        std::make_unique<VarnoUserAuthPwd>(all_required, servicer_, &request_);
  }
  if (mode_.HasMethod(AuthMode::kCard)) {
    card = std::make_unique<VarnoUserAuthReadCard>(all_required, servicer_,
                                                   &request_);
  }
  // With only the card in the mode, the card step alone is the chain; with neither method, the
  // result is null. With both, the password step takes ownership of the card step as its next
  // step.
  if (password == nullptr) return card;
  if (card != nullptr) password->set_next_step(std::move(card));
  return password;
}

}  // namespace varno
