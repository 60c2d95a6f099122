#ifndef COMMON_FINGERPRINT_FINGERPRINT_H_
#define COMMON_FINGERPRINT_FINGERPRINT_H_

#include <functional>
#include <string>
#include <vector>

#include "common/platform/machine.h"

// The workstation's hardware fingerprint: the readers of disk, processor,
// board and network card, the terminal identifier made from them and the
// settlement signature made from that. Every reader takes the machine it
// reads; the default is the real one.
namespace comm {

// Placeholder of a disk or board serial that cannot be read.
extern const char kUnreadableSerial[];  // "xxxxxxx"
// Terminal identifier when no digest could be made.
extern const char kUnknownTerminalId[];  // "xxxx"

// Runs `command` and takes what follows the first `key` in its output, with
// every blank, line feed and carriage return removed (so the values of several
// devices run together), then trimmed; longer values are cut to 511 bytes.
// True when the key occurred, even if nothing follows it. False when the
// command could not be run, failed, ran past its time limit, or never printed
// the key (then `error` is left alone).
bool ReadCommandValue(
    const std::string& key, platform::SystemCommand command, std::string* value,
    std::string* error,
    const platform::MachineReader& reader = platform::MachineReader::Default());

// The acceptance rule of a disk's serial field: leading blanks skipped, the
// rest (trailing blanks kept, at most 127 bytes) only when it starts with an
// ASCII letter or digit; otherwise empty.
std::string AcceptDiskSerialField(const std::string& field);

// The first disk's serial by the direct query alone, accepted as above; empty
// when there is none.
std::string QueryDiskSerial(
    const platform::MachineReader& reader = platform::MachineReader::Default());

// The board serial from the reader's source every user may read, cleaned as
// a command value; empty when there is none.
std::string QueryBoardSerial(
    const platform::MachineReader& reader = platform::MachineReader::Default());

// Always true. The board serial: QueryBoardSerial, else kUnreadableSerial.
// There is no command: every board command reads what root alone may read.
bool GetBoardSerial(
    std::string* serial, std::string* error,
    const platform::MachineReader& reader = platform::MachineReader::Default());

// Always true. 16 uppercase hexadecimal digits.
bool GetCpuId(
    std::string* signature, std::string* error,
    const platform::MachineReader& reader = platform::MachineReader::Default());

// Always true. The direct query; else the disk serial command; else the disk
// identifier command with every backslash and line end removed; else
// kUnreadableSerial.
bool GetDiskSerial(
    std::string* serial, std::string* error,
    const platform::MachineReader& reader = platform::MachineReader::Default());

// The first Ethernet or wireless adapter with a 6-byte address and an address
// other than "0.0.0.0": its address as "%02X-%02X-%02X-%02X-%02X-%02X" and its
// first address that is neither "0.0.0.0" nor "127.0.0.1". False without an
// error text when no adapter qualifies, or when the chosen one has no such
// address (then `mac` is set all the same); false with an error text when the
// system cannot list its adapters.
bool GetMacAndIp(
    std::string* mac, std::string* ip, std::string* error,
    const platform::MachineReader& reader = platform::MachineReader::Default());

// The digest of disk serial + processor signature + board serial, made afresh
// (32 lowercase hexadecimal digits). False, with `id` empty and the readers'
// error text left in `error`, only when no digest can be made.
bool MakeTerminalId(
    std::string* id, std::string* error,
    const platform::MachineReader& reader = platform::MachineReader::Default());

// One part of the terminal identifier, with where it came from and why, so
// two machines or two users can be compared part by part.
struct IdentifierPart {
  std::string name;    // "disk", "cpu" or "board"
  std::string value;   // as it enters the digest
  std::string source;  // the file, record or command; "placeholder"
  std::string reason;  // why that source answered
};

// MakeTerminalId with an account of each part, in the order the parts are
// joined (disk, cpu, board). The same readers and rules make both.
bool ExplainTerminalId(
    std::string* id, std::vector<IdentifierPart>* parts, std::string* error,
    const platform::MachineReader& reader = platform::MachineReader::Default());

using DigestFunction = std::function<std::string(const std::string&)>;

// MakeTerminalId without the process cache; when it comes out empty, shows
// "LoadHardwareInfo failed(<error>)" in a message box titled "医保提示" and
// gives kUnknownTerminalId. An empty `digest` means Md5Hex.
std::string ComputeTerminalId(const platform::MachineReader& reader,
                              const DigestFunction& digest = DigestFunction());

// Computes the process-wide terminal identifier from the real machine on the
// first call; later calls return at once. Always true.
bool LoadHardwareInfo();

// A copy of the process-wide terminal identifier; empty before the first
// LoadHardwareInfo.
std::string GetTerminalId();

// The settlement signature: AES of terminal identifier + "#" + `authCode`
// under the key text `usr`, in base64 without line breaks. False with
// "Make AcSign error: Get Term Id error!" when there is no terminal identifier
// and with "Make AcSign error: Get authCode error!" when `authCode` is empty.
bool MakeAcSign(const std::string& usr, const std::string& authCode,
                std::string* acSign, std::string* error);
// The same with a given terminal identifier.
bool MakeAcSignFor(const std::string& terminalId, const std::string& usr,
                   const std::string& authCode, std::string* acSign,
                   std::string* error);

}  // namespace comm

#endif  // COMMON_FINGERPRINT_FINGERPRINT_H_
