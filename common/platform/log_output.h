#ifndef COMMON_PLATFORM_LOG_OUTPUT_H_
#define COMMON_PLATFORM_LOG_OUTPUT_H_

#include <string>

namespace comm {
namespace platform {

// A log file that processes of the same user append to side by side, in a
// folder other users may write too. Not thread-safe: its owner serialises.
class LogFile {
 public:
  LogFile();
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens `path` for appending, made readable by its owner and group alone
  // when it is created. Refuses a link, anything but a regular file, and a
  // file of another user (someone may have put it in the way), with the
  // reason. Closes what was open before.
  bool Open(const std::string& path, std::string* reason);
  bool is_open() const;
  // Appends `line` with a single write, so that the lines of processes
  // sharing the file never interleave.
  bool Append(const std::string& line);
  void Close();

 private:
  long long handle_;
};

// Sends `bytes` as one datagram to the Unix socket at `socket_path`, without
// waiting for room: false when it could not be sent as it is.
bool SendDatagram(const std::string& socket_path, const std::string& bytes);

// The login name of the user this process runs as, else its number.
std::string UserName();
// The numbers of this process and of the calling thread, as the system
// shows them (ps, the journal).
long long ProcessNumber();
long long ThreadNumber();
// Whether this process runs as the administrator (root).
bool IsAdministrator();

// Who owns a path and who may write it, by its mode (after links).
struct PathOwnership {
  bool exists = false;
  bool owned_by_us = false;
  bool group_may_write = false;
  bool others_may_write = false;
  // Only a file's owner may remove or rename it in this folder.
  bool sticky = false;
  // The mode's permission bits, as "3777".
  std::string mode;
};
PathOwnership OwnershipOf(const std::string& path);

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_LOG_OUTPUT_H_
