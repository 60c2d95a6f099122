/*
 * Builds entries in the system journal's native datagram form and sends each one to a socket. The
 * socket is the one the environment names, else the system's. Send encodes the field list with
 * Encode and hands the bytes to the platform's datagram sender as one datagram.
 */
#include "common/logging/journal.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "common/platform/log_output.h"

namespace comm {
namespace journal {
namespace {

constexpr char kSystemSocket[] = "/run/systemd/journal/socket";

}  // namespace

std::string Encode(const std::vector<Field>& fields) {
  std::string entry;
  for (const Field& field : fields) {
    entry += field.first;
    if (field.second.find('\n') == std::string::npos) {
      entry += '=';
      entry += field.second;
    } else {
      entry += '\n';
      unsigned long long size = field.second.size();
      // The length goes lowest byte first; a 3-byte value "a\nb" gives 03 followed by seven zero
      // bytes.
      for (int byte = 0; byte < 8; ++byte) {
        entry += static_cast<char>(size & 0xff);
        size >>= 8;
      }
      entry += field.second;
    }
    entry += '\n';
  }
  return entry;
}

std::string SocketPath() {
  const char* chosen = std::getenv("VARNO_JOURNAL_SOCKET");
  // A set but empty variable counts as unset and gives the system socket.
  return chosen != nullptr && chosen[0] != '\0' ? chosen : kSystemSocket;
}

bool Send(const std::string& socket_path, const std::vector<Field>& fields) {
  return platform::SendDatagram(socket_path, Encode(fields));
}

}  // namespace journal
}  // namespace comm
