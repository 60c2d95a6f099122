/*
 * Builds this machine's terminal identifier from its disk, processor and board serials, and signs
 * authorisation codes with it. Each part is read through a MachineReader and, for the disk, falls
 * back step by step to system commands; the last fallback is a placeholder. Every part records
 * where its value came from and why. MakeTerminalIdWith joins the parts in disk, cpu, board order
 * and digests them (MD5 hex unless another digest is given). LoadHardwareInfo runs this once per
 * process and stores the result under a mutex that GetTerminalId reads, and MakeAcSign encrypts
 * that stored identifier together with the authorisation code.
 */
#include "common/fingerprint/fingerprint.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/ui/message_box.h"

namespace comm {

// The serial used when a disk or board yields none, and the identifier stored when the digest
// gives empty text.
const char kUnreadableSerial[] = "xxxxxxx";
const char kUnknownTerminalId[] = "xxxx";

namespace {

using platform::MachineReader;
using platform::SystemCommand;

// Bytes kept of a command's value and of a disk serial; longer text is cut, not refused.
constexpr size_t kMaxCommandValue = 511;
constexpr size_t kMaxDiskSerial = 127;

// Every blank, line feed and carriage return is dropped, not only those at the ends, so "AB
// 12\r\n" becomes "AB12"; the trims can then remove only other characters they count as blank.
std::string CleanCommandValue(const std::string& text) {
  std::string value;
  value.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r') value.push_back(c);
  }
  TrimLeft(value);
  TrimRight(value);
  if (value.size() > kMaxCommandValue) value.resize(kMaxCommandValue);
  return value;
}

bool IsAsciiAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

std::string Trimmed(std::string text) {
  TrimLeft(text);
  TrimRight(text);
  return text;
}

// Guards the process-wide identifier, which later readers copy. Plain
// statics: a library unloaded by its host must not leave them behind.
std::mutex& TerminalIdMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& TerminalIdStore() {
  static std::string id;
  return id;
}

}  // namespace

// The command's output is cut at its first NUL and searched for `key`; the value is everything
// after the key's first occurrence, cleaned. A missing key returns false with `error` untouched.
// Only a failed run sets `error`: to a fixed text for a pipe failure, otherwise to the reader's
// detail.
bool ReadCommandValue(const std::string& key, SystemCommand command,
                      std::string* value, std::string* error,
                      const MachineReader& reader) {
  std::string output;
  std::string detail;
  platform::ProcessStatus status = platform::ProcessStatus::kExited;
  if (!reader.RunCommand(command, &output, &status, &detail)) {
    *error = status == platform::ProcessStatus::kPipeFailed
                 ? "Get board no fail，craete pip fail!"
                 : detail;
    return false;
  }
  output.resize(output.find('\0') == std::string::npos ? output.size()
                                                       : output.find('\0'));
  size_t at = output.find(key);
  if (at == std::string::npos) return false;
  *value = CleanCommandValue(output.substr(at + key.size()));
  return true;
}

// Text past the first NUL is dropped and leading blanks are skipped, so "  S3Z9" gives "S3Z9". A
// field that is all blanks, or whose first other character is not an ASCII letter or digit, gives
// empty text, which DiskPart treats as no serial.
std::string AcceptDiskSerialField(const std::string& field) {
  std::string serial = field.substr(0, field.find('\0'));
  size_t start = serial.find_first_not_of(' ');
  if (start == std::string::npos || !IsAsciiAlphanumeric(serial[start])) {
    return std::string();
  }
  return serial.substr(start, kMaxDiskSerial);
}

namespace {

const char kPlaceholderSource[] = "placeholder";

// Tries three sources in turn: the reader's disk serial field, then the joined serials from a
// system command, then the device identifier command with its backslashes and line breaks removed.
// Each later reason is the earlier one with its own step appended, so the part tells the whole
// path it took; `error` keeps the last command failure.
IdentifierPart DiskPart(const MachineReader& reader, std::string* error) {
  IdentifierPart part;
  part.name = "disk";
  std::string field;
  platform::FieldOrigin origin;
  if (reader.DiskSerialField(&field, &origin)) {
    part.value = AcceptDiskSerialField(field);
    if (!part.value.empty()) {
      part.source = origin.source;
      part.reason = origin.reason;
      return part;
    }
    origin.reason += "; its serial " + origin.source +
                     " does not start with a letter or digit";
  }
  std::string value;
  if (ReadCommandValue("SerialNumber", SystemCommand::kDiskSerialNumber, &value,
                       error, reader) &&
      !value.empty()) {
    part.value = value;
    part.source = platform::SystemCommandLine(SystemCommand::kDiskSerialNumber);
    part.reason =
        origin.reason + "; so the serials of every fixed disk, run together";
    return part;
  }
  value.clear();
  if (ReadCommandValue("PNPDeviceID", SystemCommand::kDiskPnpDeviceId, &value,
                       error, reader)) {
    ReplaceAll(value, "\\", "");
    ReplaceAll(value, "\r", "");
    ReplaceAll(value, "\n", "");
  }
  // A device identifier of nothing but separators is no identifier.
  if (!value.empty()) {
    part.value = value;
    part.source = platform::SystemCommandLine(SystemCommand::kDiskPnpDeviceId);
    part.reason = origin.reason +
                  "; no fixed disk has a serial, so their bus, model and "
                  "place, run together";
    return part;
  }
  part.value = kUnreadableSerial;
  part.source = kPlaceholderSource;
  part.reason = origin.reason + "; no fixed disk has a serial";
  return part;
}

// Whatever the reader returns is used after trimming, even empty text; only the source marks a
// processor that could not be asked.
IdentifierPart CpuPart(const MachineReader& reader) {
  platform::FieldOrigin origin;
  IdentifierPart part;
  part.name = "cpu";
  part.value = Trimmed(reader.CpuSignature(&origin));
  // Zeros stand for a processor that could not be asked.
  part.source = origin.source.empty() ? kPlaceholderSource : origin.source;
  part.reason = origin.reason;
  return part;
}

// Unlike the disk, the board has no command fallback, so an unusable field goes straight to the
// placeholder. When the field was present but cleaned to nothing, its reason is replaced rather
// than appended.
IdentifierPart BoardPart(const MachineReader& reader) {
  IdentifierPart part;
  part.name = "board";
  std::string value;
  platform::FieldOrigin origin;
  if (reader.BoardSerialField(&value, &origin)) {
    // Cleaned like a command value, as the serial always was.
    part.value = CleanCommandValue(value);
    if (!part.value.empty()) {
      part.source = origin.source;
      part.reason = origin.reason;
      return part;
    }
    origin.reason = origin.source + " holds blanks only";
  }
  part.value = kUnreadableSerial;
  part.source = kPlaceholderSource;
  part.reason = origin.reason + "; the same placeholder for every user";
  return part;
}

}  // namespace

// Only the first step of DiskPart, with no fallbacks and no origin: empty text when the field is
// missing or rejected.
std::string QueryDiskSerial(const MachineReader& reader) {
  std::string field;
  if (!reader.DiskSerialField(&field, nullptr)) return std::string();
  return AcceptDiskSerialField(field);
}

// The board field cleaned as BoardPart cleans it, but empty text rather than the placeholder when
// there is none.
std::string QueryBoardSerial(const MachineReader& reader) {
  std::string value;
  if (!reader.BoardSerialField(&value, nullptr)) return std::string();
  return CleanCommandValue(value);
}

// Always true, as are GetCpuId and GetDiskSerial: a missing serial comes back as the placeholder,
// not as a failure.
bool GetBoardSerial(std::string* serial, std::string* error,
                    const MachineReader& reader) {
  *serial = BoardPart(reader).value;
  return true;
}

bool GetCpuId(std::string* signature, std::string* error,
              const MachineReader& reader) {
  *signature = CpuPart(reader).value;
  return true;
}

// DiskPart may still write a failed command's text into `error` even though the result is true.
bool GetDiskSerial(std::string* serial, std::string* error,
                   const MachineReader& reader) {
  *serial = DiskPart(reader, error).value;
  return true;
}

bool GetMacAndIp(std::string* mac, std::string* ip, std::string* error,
                 const MachineReader& reader) {
  std::vector<platform::NetworkAdapter> adapters;
  switch (reader.Adapters(&adapters)) {
    case platform::AdapterQuery::kOk:
      break;
    case platform::AdapterQuery::kNoMemory:
      *error = "malloc error, may insufficient memory";
      return false;
    case platform::AdapterQuery::kNoMemoryForCopy:
      *error = "could not find adapter";
      return false;
    case platform::AdapterQuery::kFailed:
      *error = "Call to GetAdaptersInfo failed";
      return false;
  }
  for (const platform::NetworkAdapter& adapter : adapters) {
    if (adapter.kind != platform::AdapterKind::kEthernet &&
        adapter.kind != platform::AdapterKind::kWireless) {
      continue;
    }
    if (adapter.address.size() != 6) continue;
    bool has_address = false;
    for (const std::string& address : adapter.ipv4) {
      if (Trimmed(address) != "0.0.0.0") has_address = true;
    }
    if (!has_address) continue;

    // Six pairs and five hyphens are 17 characters; with the NUL that is exactly 18.
    char text[18];
    const std::vector<unsigned char>& a = adapter.address;
    snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1],
             a[2], a[3], a[4], a[5]);
    *mac = Trimmed(text);
    for (const std::string& address : adapter.ipv4) {
      std::string candidate = Trimmed(address);
      if (candidate != "0.0.0.0" && candidate != "127.0.0.1") {
        *ip = candidate;
        return true;
      }
    }
    // Only the first qualifying adapter counts, even when it is loopback-only.
    return false;
  }
  // False with no error text when no adapter qualifies.
  return false;
}

namespace {

// A null digest means Md5Hex. The parts are read cpu first but come back in the order they are
// joined, disk, cpu, board: disk "S3Z9", cpu "BFEB" and board "xxxxxxx" are digested as
// "S3Z9BFEBxxxxxxx".
bool MakeTerminalIdWith(std::string* id, std::vector<IdentifierPart>* parts,
                        std::string* error, const MachineReader& reader,
                        const DigestFunction& digest) {
  // Read in this order, so the last reader's error text is the one kept.
  IdentifierPart cpu = CpuPart(reader);
  IdentifierPart disk = DiskPart(reader, error);
  IdentifierPart board = BoardPart(reader);
  const std::string joined = disk.value + cpu.value + board.value;
  *id = digest ? digest(joined) : Md5Hex(joined);
  if (parts != nullptr) {
    *parts = {std::move(disk), std::move(cpu), std::move(board)};
  }
  return !id->empty();
}

}  // namespace

bool MakeTerminalId(std::string* id, std::string* error,
                    const MachineReader& reader) {
  return MakeTerminalIdWith(id, nullptr, error, reader, DigestFunction());
}

bool ExplainTerminalId(std::string* id, std::vector<IdentifierPart>* parts,
                       std::string* error, const MachineReader& reader) {
  return MakeTerminalIdWith(id, parts, error, reader, DigestFunction());
}

// On failure the message box shows the last error and the identifier becomes the placeholder, so
// the caller always gets non-empty text.
std::string ComputeTerminalId(const MachineReader& reader,
                              const DigestFunction& digest) {
  std::string id;
  std::string error;
  if (!MakeTerminalIdWith(&id, nullptr, &error, reader, digest)) {
    ShowMessageBox("LoadHardwareInfo failed(" + error + ")", "医保提示");
    id = kUnknownTerminalId;
  }
  return id;
}

// With call_once, concurrent first callers wait for the single run, and later calls do nothing.
// The result is true even when the run stored the placeholder.
bool LoadHardwareInfo() {
  // The commands behind the identifier take long; one run per process, and
  // the fallback stays as well.
  static std::once_flag once;
  std::call_once(once, [] {
    std::string id = ComputeTerminalId(MachineReader::Default());
    std::lock_guard<std::mutex> lock(TerminalIdMutex());
    TerminalIdStore() = id;
  });
  return true;
}

// Empty text until LoadHardwareInfo has stored an identifier; a copy is returned, so callers hold
// no reference into the store.
std::string GetTerminalId() {
  std::lock_guard<std::mutex> lock(TerminalIdMutex());
  return TerminalIdStore();
}

bool MakeAcSign(const std::string& usr, const std::string& authCode,
                std::string* acSign, std::string* error) {
  return MakeAcSignFor(GetTerminalId(), usr, authCode, acSign, error);
}

// An empty identifier is refused first, so a call made before LoadHardwareInfo fails with the Term
// Id error. The plaintext is the identifier, "#" and the code: identifier "ab12" with code "9F"
// gives "ab12#9F", which is passed to AesEncryptToBase64 together with `usr`.
bool MakeAcSignFor(const std::string& terminalId, const std::string& usr,
                   const std::string& authCode, std::string* acSign,
                   std::string* error) {
  if (terminalId.empty()) {
    *error = "Make AcSign error: Get Term Id error!";
    return false;
  }
  if (authCode.empty()) {
    *error = "Make AcSign error: Get authCode error!";
    return false;
  }
  *acSign = AesEncryptToBase64(terminalId + "#" + authCode, usr);
  return true;
}

}  // namespace comm
