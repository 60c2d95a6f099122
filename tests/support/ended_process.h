#ifndef TESTS_SUPPORT_ENDED_PROCESS_H_
#define TESTS_SUPPORT_ENDED_PROCESS_H_

#include <sys/wait.h>
#include <unistd.h>

namespace varno_test {

// The identifier of a process that has ended and been reaped: what a
// settlement row of a HIS that has gone holds. The system may give it to a
// new process later, but not within a test's few seconds.
inline long long EndedProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

}  // namespace varno_test

#endif  // TESTS_SUPPORT_ENDED_PROCESS_H_
