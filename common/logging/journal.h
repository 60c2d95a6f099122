#ifndef COMMON_LOGGING_JOURNAL_H_
#define COMMON_LOGGING_JOURNAL_H_

#include <string>
#include <utility>
#include <vector>

namespace comm {
namespace journal {

// One field of a journal entry: a name of capitals, digits and "_", and its
// value, any bytes.
using Field = std::pair<std::string, std::string>;

// The entry in the system journal's native datagram form: "NAME=value\n" for
// a value without a line feed, else "NAME\n", the value's length as 64-bit
// little endian, the value and "\n".
std::string Encode(const std::vector<Field>& fields);

// The socket the journal listens on: $VARNO_JOURNAL_SOCKET when set (for
// tests and development: a socket a test binds), else
// /run/systemd/journal/socket.
std::string SocketPath();

// Sends one entry; false when the journal did not take it (no journal
// running, entry too large).
bool Send(const std::string& socket_path, const std::vector<Field>& fields);

}  // namespace journal
}  // namespace comm

#endif  // COMMON_LOGGING_JOURNAL_H_
