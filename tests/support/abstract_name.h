#ifndef TESTS_SUPPORT_ABSTRACT_NAME_H_
#define TESTS_SUPPORT_ABSTRACT_NAME_H_

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace varno_test {

// A child process that binds `name` in the abstract socket namespace as
// `user` (root switches to it) with a socket of `type` (a datagram socket
// as older locks did, or a listening stream socket) and holds it until it
// is killed: another user squatting on a lock's name. Its process id, or -1
// when the name could not be bound.
inline pid_t HoldAbstractName(const std::string& name, uid_t user, int type) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    char answer = 'n';
    if (setgid(user) == 0 && setuid(user) == 0) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      memcpy(address.sun_path + 1, name.data(), name.size());
      const int fd = socket(AF_UNIX, type, 0);
      if (bind(fd, reinterpret_cast<const sockaddr*>(&address),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                      name.size())) == 0 &&
          (type != SOCK_STREAM || listen(fd, 4) == 0)) {
        answer = 'y';
      }
    }
    (void)!write(ready[1], &answer, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  const bool bound = read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
  if (!bound) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

}  // namespace varno_test

#endif  // TESTS_SUPPORT_ABSTRACT_NAME_H_
