#include "standard/source/util/qemiccard.h"

#include <glog/logging.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/platform/codepage.h"
#include "common/platform/files.h"
#include "common/platform/library.h"
#include "common/platform/loaded_libraries.h"

namespace varno {
namespace {

using comm::platform::kReaderCardLibrary;
using comm::platform::kReaderCloseDevice;
using comm::platform::kReaderDesLibrary;
using comm::platform::kReaderDeviceLibrary;
using comm::platform::kReaderGetBindInfo;
using comm::platform::kReaderGetCardNo;
using comm::platform::kReaderGetPsamId;
using comm::platform::kReaderOpenDevice;
using comm::platform::kReaderReadCardBas;
using comm::platform::kReaderReadCardInfo;
using comm::platform::kReaderReadIdentifier;
using comm::platform::kReaderTripleDes;

constexpr size_t kInfoSize = 1024;
constexpr size_t kErrorSize = 1024;
constexpr size_t kShortErrorSize = 256;
// Region code and department identifier travel in buffers of this size.
constexpr size_t kCodeSize = 20;
constexpr size_t kDesPiece = 8;
constexpr size_t kDesOutputSize = 58;
constexpr size_t kDesKeySize = 16;
constexpr int kOpenPort = 9;
constexpr int kOpenBaud = 3;
constexpr int kDesDecipher = 0;

constexpr char kOpenFailed[] = "SSC_Open failed:";
constexpr char kCloseFailed[] = "SSC_Close error:";
constexpr char kPsamFailed[] = "SSC_GetPSAMID failed";
constexpr char kBindFailed[] = "GetDevAndPSAMID failed:";
constexpr char kNoDeviceLibrary[] = "load fzyktclient.dll err!";
constexpr char kNoBindFunction[] =
    "load ykt_GetBindInfo in fzyktclient.dll err!";
constexpr char kNoDesLibrary[] = "load DesAlgo.dll error!";
constexpr char kNoDesFunction[] =
    "load TrippleDES function in DesAlgo.dll error!";
constexpr char kIdentifierFailed[] = "SSC_ReadCardIdentifier failed:";
constexpr char kCardInfoFailed[] = "SSC_GetCardInfo failed:";
constexpr char kUnterminated[] =
    "the card reader left an output without its terminating zero: ";

using OpenDevice = int(VARNO_LIBRARY_CALL*)(int, int, int, char*, char*, char*);
using CloseDevice = int(VARNO_LIBRARY_CALL*)(char*, char*);
using GetCardNo = int(VARNO_LIBRARY_CALL*)(char*, char*, char*, char*, char*);
using GetPsamId = int(VARNO_LIBRARY_CALL*)(int, char*);
using GetBindInfo = int(VARNO_LIBRARY_CALL*)(char*, char*, char*, char*);
using TripleDes = int(VARNO_LIBRARY_CALL*)(char*, char*, char*, int);
using ReadIdentifier = int(VARNO_LIBRARY_CALL*)(char*, char*, char*, char*,
                                                char*, char*, char*, char*);
using ReadCardInfo = int(VARNO_LIBRARY_CALL*)(char*, char*, char*, char*, char*,
                                              char*, char*, char*, char*, char*,
                                              char*, char*, char*, char*, char*,
                                              char*, char*);
using ReadCardBas = int(VARNO_LIBRARY_CALL*)(char*, char*, char*, char*, char*,
                                             char*, char*, char*, char*, char*,
                                             char*, char*, char*, char*, char*,
                                             char*, char*, char*);

// The drivers speak the character set of the locale, as every program
// linked against the C library does; his_code_page changes the HIS's code
// page and never theirs.
std::string ReaderCharset() {
  comm::platform::CodePageChoice choice;
  comm::platform::ChooseCodePage("", &choice);
  return choice.charset;
}

// A zero-filled buffer handed to a driver. Its text is read only up to its
// size, so a driver that forgets the terminating zero cannot make us read
// past it.
class Buffer {
 public:
  explicit Buffer(size_t size) : bytes_(size, '\0') {}
  // `text` cut to leave room for the terminating zero.
  Buffer(size_t size, const std::string& text) : bytes_(size, '\0') {
    std::memcpy(bytes_.data(), text.data(),
                text.size() < size ? text.size() : size - 1);
  }

  char* data() { return bytes_.data(); }
  // The driver's text in the HIS's code page, never read past the buffer; a
  // driver that cut a long text to fit may have cut a character in half,
  // which is dropped.
  std::string Text() const {
    const std::string reader = ReaderCharset();
    std::string text = comm::CutAtCharacter(
        std::string(bytes_.data(), strnlen(bytes_.data(), bytes_.size())),
        bytes_.size(), reader);
    const std::string his = comm::platform::HisCharset();
    if (his == reader) return text;
    return comm::platform::EncodeFromUtf16(
        his, comm::platform::DecodeToUtf16(reader, text));
  }
  // False when the driver filled the whole buffer without a terminating
  // zero: what it holds is not a text.
  bool Terminated() const {
    return std::memchr(bytes_.data(), '\0', bytes_.size()) != nullptr;
  }

 private:
  std::vector<char> bytes_;
};

// A text input of any length, zero-terminated, with at least `minimum` bytes
// readable.
Buffer Input(const std::string& text, size_t minimum) {
  return Buffer(text.size() + 1 > minimum ? text.size() + 1 : minimum, text);
}

// One reading at a time in the whole process: there is one physical reader,
// and the drivers were never said to stand calls from two threads. Held for
// each operation of QemIcCard from its opening of the device to its closing
// (an operation made of others holds it across them all, hence recursive),
// and never while a dialog is open: the reader knows no dialog, and its
// callers show theirs between readings.
std::recursive_mutex& ReaderLock() {
  static std::recursive_mutex lock;
  return lock;
}

using ReaderHold = std::lock_guard<std::recursive_mutex>;

// Libraries loaded so far by the path they were found under. Destroyed only
// when this library itself is unloaded. Read and changed under ReaderLock().
std::map<std::string, comm::platform::SharedLibrary>& LoadedLibraries() {
  static std::map<std::string, comm::platform::SharedLibrary> loaded;
  return loaded;
}

// Whether `name` may be loaded from the reader folder `directory`; when not,
// `reason` says why. A library that lies there and is skipped is logged,
// once per reason, so a site sees why its driver was passed over.
bool MayLoadFromReaderFolder(const std::string& directory, const char* name,
                             std::string* reason) {
  const std::string path = directory + name;
  std::string unsafe;
  if (comm::platform::SafeToLoadFrom(directory, &unsafe)) {
    // Nothing there is nothing to judge; the loader says it is missing.
    if (!comm::platform::StatPath(path).exists ||
        comm::platform::SafeToLoadFrom(path, &unsafe)) {
      return true;
    }
    *reason = path + " not used: " + unsafe;
  } else {
    *reason = directory + " not used: " + unsafe;
  }
  static std::set<std::string> logged;
  if (comm::platform::StatPath(path).exists && logged.insert(*reason).second) {
    LOG(WARNING) << "card reader library " << path
                 << " skipped, as anyone else could change it: " << *reason;
  }
  return false;
}

// Looks for `name` in `directory` (the module's own), then in the reader
// folder `reader_directory` when that is safe to load from, then by the
// system's search. On failure `why` says where the library was looked for
// and what stood in the way each time.
const comm::platform::SharedLibrary* Load(const std::string& directory,
                                          const std::string& reader_directory,
                                          const char* name,
                                          std::string* why = nullptr) {
  ReaderHold hold(ReaderLock());
  std::map<std::string, comm::platform::SharedLibrary>& loaded =
      LoadedLibraries();
  struct Candidate {
    std::string path;
    bool in_reader_folder;
  };
  std::vector<Candidate> candidates;
  if (!directory.empty()) candidates.push_back({directory + name, false});
  if (!reader_directory.empty()) {
    candidates.push_back({reader_directory + name, true});
  }
  candidates.push_back({name, false});
  std::string reasons;
  for (const Candidate& candidate : candidates) {
    auto found = loaded.find(candidate.path);
    if (found != loaded.end()) return &found->second;
    std::string reason;
    if (candidate.in_reader_folder &&
        !MayLoadFromReaderFolder(reader_directory, name, &reason)) {
      reasons += " [" + reason + "]";
      continue;
    }
    comm::platform::SharedLibrary library;
    if (comm::platform::SharedLibrary::Open(candidate.path, &library,
                                            &reason)) {
      return &loaded.emplace(candidate.path, std::move(library)).first->second;
    }
    reasons += " [" + reason + "]";
  }
  LOG(ERROR) << "card reader library not loaded:" << name << reasons;
  if (why != nullptr) *why = std::string(name) + " not loaded:" + reasons;
  return nullptr;
}

template <typename F>
F As(void* address) {
  return reinterpret_cast<F>(address);
}

}  // namespace

int DeviceCode(const std::string& device_type) {
  static const std::pair<const char*, int> kModels[] = {
      {"YKT-2", 10},    {"YKT-3", 12},   {"YKT-3-W", 16},  {"YKT-3-II-W", 18},
      {"YKT-3-II", 19}, {"YKT-9-I", 20}, {"YKT-5-II", 21},
  };
  for (const auto& model : kModels) {
    if (device_type == model.first) return model.second;
  }
  return 12;
}

int SlotNumber(const std::string& slot) {
  if (slot == "0x02") return 2;
  if (slot == "0x03") return 3;
  if (slot == "0x04") return 4;
  return 1;
}

QemIcCard::QemIcCard(const comm::config::ManagerConfig& config)
    : QemIcCard(config, comm::config::GetModuleDirectory()) {}

QemIcCard::QemIcCard(const comm::config::ManagerConfig& config,
                     std::string library_dir)
    : config_(config), libraryDir_(std::move(library_dir)) {}

void* QemIcCard::Function(const char* library, const char* function,
                          std::string* why) const {
  ReaderHold hold(ReaderLock());
  std::string ignored;
  if (why == nullptr) why = &ignored;
  const comm::platform::SharedLibrary* loaded =
      Load(libraryDir_, config_.GetReaderDir(), library, why);
  if (loaded == nullptr) return nullptr;
  std::string reason;
  void* address = loaded->Symbol(function, &reason);
  if (address == nullptr) {
    LOG(ERROR) << "card reader function not found:" << function << " in "
               << library;
    *why = std::string(function) + " not found in " + library;
  }
  return address;
}

bool QemIcCard::SSC_Open(std::string* error) const {
  ReaderHold hold(ReaderLock());
  int device = DeviceCode(config_.GetDeviceType());
  Buffer region(kCodeSize, config_.GetSscCity());
  Buffer info(kInfoSize);
  Buffer failure(kErrorSize);
  std::string why;
  auto open =
      As<OpenDevice>(Function(kReaderDeviceLibrary, kReaderOpenDevice, &why));
  if (open != nullptr && open(device, kOpenPort, kOpenBaud, region.data(),
                              info.data(), failure.data()) == 0) {
    return true;
  }
  // Without the driver there is no driver text: the loader's reason takes
  // its place after the words the HIS may match on.
  *error = kOpenFailed + (open == nullptr ? why : failure.Text());
  return false;
}

bool QemIcCard::SSC_Close(std::string* error) const {
  ReaderHold hold(ReaderLock());
  Buffer info(kInfoSize);
  Buffer failure(kErrorSize);
  auto close =
      As<CloseDevice>(Function(kReaderDeviceLibrary, kReaderCloseDevice));
  if (close != nullptr && close(info.data(), failure.data()) == 0) return true;
  *error = kCloseFailed + failure.Text();
  return false;
}

void QemIcCard::CloseQuietly() const {
  ReaderHold hold(ReaderLock());
  Buffer info(kInfoSize);
  Buffer failure(kErrorSize);
  auto close =
      As<CloseDevice>(Function(kReaderDeviceLibrary, kReaderCloseDevice));
  if (close != nullptr) close(info.data(), failure.data());
}

bool QemIcCard::ReadCardNo(std::string* card, std::string* error) const {
  ReaderHold hold(ReaderLock());
  if (!SSC_Open(error)) return false;
  Buffer region(kCodeSize, config_.GetSscCity());
  Buffer work(100);
  Buffer number(512);
  Buffer info(kInfoSize);
  Buffer failure(kErrorSize);
  auto read = As<GetCardNo>(Function(kReaderCardLibrary, kReaderGetCardNo));
  if (read != nullptr && read(region.data(), work.data(), number.data(),
                              info.data(), failure.data()) == 0) {
    if (number.Terminated()) {
      *card = number.Text();
      return SSC_Close(error);
    }
    *error = std::string(kUnterminated) + kReaderGetCardNo;
    CloseQuietly();
    return false;
  }
  *error = failure.Text();
  CloseQuietly();
  return false;
}

bool QemIcCard::SSC_GetPSAMID(std::string* psam, std::string* error) const {
  ReaderHold hold(ReaderLock());
  if (!SSC_Open(error)) return false;
  int slot = SlotNumber(config_.GetSlot());
  Buffer number(512);
  auto read = As<GetPsamId>(Function(kReaderCardLibrary, kReaderGetPsamId));
  if (read != nullptr) {
    if (read(slot, number.data()) == 0) {
      *psam = number.Text();
      return SSC_Close(error);
    }
    LOG(ERROR) << "调用stGetPSAMID 失败:slot[" << slot;
  }
  *error = kPsamFailed;
  SSC_Close(error);
  return false;
}

bool QemIcCard::GetDevAndPSAMID(std::string* device, std::string* psam,
                                std::string* kind, std::string* error) const {
  ReaderHold hold(ReaderLock());
  if (!SSC_Open(error)) return false;
  Buffer device_cipher(256);
  Buffer psam_cipher(256);
  Buffer bind_kind(8);
  Buffer failure(kShortErrorSize);
  std::string library_error;
  bool read = false;
  if (Load(libraryDir_, config_.GetReaderDir(), kReaderDeviceLibrary) ==
      nullptr) {
    library_error = kNoDeviceLibrary;
  } else {
    auto bind =
        As<GetBindInfo>(Function(kReaderDeviceLibrary, kReaderGetBindInfo));
    if (bind == nullptr) {
      library_error = kNoBindFunction;
    } else if (bind(device_cipher.data(), psam_cipher.data(), bind_kind.data(),
                    failure.data()) == 0) {
      read = true;
    } else {
      LOG(ERROR) << "调用ykt_GetBindInfo 失败";
      library_error = failure.Text();
    }
  }
  if (!read) {
    *error = kBindFailed + library_error;
    std::string ignored;
    SSC_Close(&ignored);
    return false;
  }
  std::string psam_text;
  std::string device_text;
  if (!DecryptBindText(psam_cipher.Text(), &psam_text, error) ||
      !DecryptBindText(device_cipher.Text(), &device_text, error)) {
    CloseQuietly();
    return false;
  }
  *psam = psam_text;
  *device = device_text;
  *kind = std::to_string(
      static_cast<int>(static_cast<signed char>(bind_kind.data()[0])));
  return SSC_Close(error);
}

bool QemIcCard::DecryptBindText(const std::string& text, std::string* result,
                                std::string* error) const {
  ReaderHold hold(ReaderLock());
  result->clear();
  std::string key = config_.GetReaderDesKey();
  for (size_t at = 0; at + kDesPiece <= text.size(); at += kDesPiece) {
    if (Load(libraryDir_, config_.GetReaderDir(), kReaderDesLibrary) ==
        nullptr) {
      *error = kNoDesLibrary;
      return false;
    }
    auto decipher =
        As<TripleDes>(Function(kReaderDesLibrary, kReaderTripleDes));
    if (decipher == nullptr) {
      *error = kNoDesFunction;
      return false;
    }
    Buffer piece(kDesPiece + 1, text.substr(at, kDesPiece));
    Buffer key_text = Input(key, kDesKeySize + 1);
    Buffer output(kDesOutputSize);
    // Its result says nothing the output does not: a failed piece is empty.
    decipher(piece.data(), key_text.data(), output.data(), kDesDecipher);
    *result += output.Text();
  }
  return true;
}

bool QemIcCard::SSC_ReadCardIdentifier(std::string* spare, std::string* card,
                                       std::string* identifier,
                                       std::string* error) const {
  ReaderHold hold(ReaderLock());
  if (!SSC_Open(error)) return false;
  Buffer region(kCodeSize, config_.GetSscCity());
  Buffer dept(kCodeSize, config_.GetDeptId());
  Buffer work(128);
  Buffer spare_out(20);
  Buffer number(256);
  Buffer ident(256);
  Buffer info(kInfoSize);
  Buffer failure(kErrorSize);
  auto read =
      As<ReadIdentifier>(Function(kReaderDeviceLibrary, kReaderReadIdentifier));
  if (read != nullptr &&
      read(region.data(), dept.data(), work.data(), spare_out.data(),
           number.data(), ident.data(), info.data(), failure.data()) == 0) {
    *spare = spare_out.Text();
    *card = number.Text();
    *identifier = ident.Text();
    CloseQuietly();
    return true;
  }
  *error = kIdentifierFailed + failure.Text();
  std::string ignored;
  SSC_Close(&ignored);
  return false;
}

bool QemIcCard::SSC_GetCardInfo(std::array<std::string, 12>* outputs,
                                std::string* error) const {
  ReaderHold hold(ReaderLock());
  if (!SSC_Open(error)) return false;
  static const size_t kSizes[12] = {25, 25, 4,  25, 5,  50,
                                    50, 4,  20, 71, 81, 20};
  Buffer region(kCodeSize, config_.GetSscCity());
  Buffer dept(kCodeSize, config_.GetDeptId());
  Buffer work(18);
  std::vector<Buffer> out;
  for (size_t size : kSizes) out.emplace_back(size);
  Buffer info(kInfoSize);
  Buffer failure(kErrorSize);
  auto read =
      As<ReadCardInfo>(Function(kReaderDeviceLibrary, kReaderReadCardInfo));
  if (read != nullptr &&
      read(region.data(), dept.data(), work.data(), out[0].data(),
           out[1].data(), out[2].data(), out[3].data(), out[4].data(),
           out[5].data(), out[6].data(), out[7].data(), out[8].data(),
           out[9].data(), out[10].data(), out[11].data(), info.data(),
           failure.data()) == 0) {
    bool terminated = true;
    for (const Buffer& output : out) {
      terminated = terminated && output.Terminated();
    }
    if (terminated) {
      for (size_t i = 0; i < out.size(); ++i) (*outputs)[i] = out[i].Text();
      CloseQuietly();
      return true;
    }
    *error = std::string(kUnterminated) + kReaderReadCardInfo;
    CloseQuietly();
    return false;
  }
  *error = kCardInfoFailed + failure.Text();
  std::string ignored;
  SSC_Close(&ignored);
  return false;
}

bool QemIcCard::ReadCardBasic(std::string* identifier, std::string* card,
                              std::string* name, std::string* fourth,
                              std::string* error) const {
  ReaderHold hold(ReaderLock());
  if (!SSC_Open(error)) return false;
  static const size_t kSizes[13] = {40, 12,  12, 50, 25, 25, 25,
                                    25, 100, 10, 12, 25, 25};
  Buffer user = Input(config_.GetCardUser(), 1);
  Buffer password = Input(config_.GetCardPwd(), 1);
  Buffer dept(kCodeSize, config_.GetDeptId());
  Buffer region(kCodeSize, config_.GetSscCity());
  std::vector<Buffer> out;
  for (size_t size : kSizes) out.emplace_back(size);
  Buffer failure(kShortErrorSize);
  auto read =
      As<ReadCardBas>(Function(kReaderDeviceLibrary, kReaderReadCardBas));
  bool read_ok =
      read != nullptr &&
      read(region.data(), dept.data(), user.data(), password.data(),
           out[0].data(), out[1].data(), out[2].data(), out[3].data(),
           out[4].data(), out[5].data(), out[6].data(), out[7].data(),
           out[8].data(), out[9].data(), out[10].data(), out[11].data(),
           out[12].data(), failure.data()) == 0;
  *identifier = out[0].Text();
  *fourth = out[2].Text();
  *card = out[6].Text();
  *name = out[8].Text();
  if (!read_ok) *error = failure.Text();
  // A failing close fails a good reading too, as for every other reading.
  return SSC_Close(error) && read_ok;
}

bool QemIcCard::ReadDeviceAndPsam(std::string* device, std::string* psam,
                                  std::string* error) const {
  ReaderHold hold(ReaderLock());
  if (config_.IsThirdCard()) {
    std::string kind;
    return GetDevAndPSAMID(device, psam, &kind, error);
  }
  device->clear();
  return SSC_GetPSAMID(psam, error);
}

}  // namespace varno
