// Stands in for a card-reader library that someone else put in a folder: its
// constructor, which runs as soon as the library is loaded, creates the file
// that VARNO_TEST_LOAD_MARK names. A test that finds no such file knows the
// library was never loaded.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void LeaveMark() {
  const char* path = getenv("VARNO_TEST_LOAD_MARK");
  if (path == nullptr || path[0] == '\0') return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

}  // namespace
