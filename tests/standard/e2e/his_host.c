/*
 * varno-his-host LIBRARY COMMAND...: a minimal HIS for the end-to-end runs
 * against the real dialogs. It loads LIBRARY with dlopen, as a HIS does, and
 * runs the commands in order in this one process, printing one line per
 * call ("<command> rc=<n> text=<result or error>", texts as the library gave
 * them, in the locale's character set):
 *
 *   authorization ORG PASSWORD
 *   business REQUEST_FILE     the request text, read from the file
 *   thread COMMAND ...        the one command that follows on a thread of
 *                             its own, without waiting for it
 *   join                      waits for every thread started so far
 *   wait-file PATH            waits until PATH exists (the test's signal)
 *   setlocale NAME            setlocale(LC_ALL, NAME), as a HIS may do
 *   locale                    prints "locale <LC_ALL as set now>"
 *   qt                        prints "qt yes" when a Qt library is mapped
 *                             into this process, "qt no" otherwise
 *
 * Exit status 0 when every call returned 0, 1 when one failed, 2 on bad use.
 */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <locale.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*AuthorizationFn)(char*, char*, char*);
typedef int (*BusinessFn)(char*, int, char*, char*);

enum { kErrorSize = 4096, kResultSize = 1 << 20, kMaxThreads = 16 };

static AuthorizationFn authorization;
static BusinessFn business_handle;
static pthread_mutex_t output_lock = PTHREAD_MUTEX_INITIALIZER;
static int status = 0;

static char* ReadWholeFile(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  size_t size = 0;
  size_t capacity = 4096;
  char* text = malloc(capacity);
  size_t got = 0;
  while (text != NULL &&
         (got = fread(text + size, 1, capacity - size - 1, file)) > 0) {
    size += got;
    if (capacity - size - 1 == 0) {
      char* larger = realloc(text, capacity * 2);
      if (larger == NULL) {
        free(text);
        text = NULL;
        break;
      }
      text = larger;
      capacity *= 2;
    }
  }
  fclose(file);
  if (text != NULL) text[size] = '\0';
  return text;
}

/* One line of output, whole, whichever thread writes it. */
static void Report(const char* command, int rc, const char* text) {
  pthread_mutex_lock(&output_lock);
  printf("%s rc=%d text=%s\n", command, rc, text);
  fflush(stdout);
  if (rc != 0) status = 1;
  pthread_mutex_unlock(&output_lock);
}

static int QtMapped(void) {
  FILE* maps = fopen("/proc/self/maps", "r");
  char line[4096];
  int found = 0;
  while (maps != NULL && fgets(line, sizeof(line), maps) != NULL) {
    if (strstr(line, "libQt") != NULL) found = 1;
  }
  if (maps != NULL) fclose(maps);
  return found;
}

/* Runs the command at argv[0]; returns how many arguments it took, or -1. */
static int Run(char** argv, int argc) {
  if (strcmp(argv[0], "authorization") == 0 && argc >= 3) {
    char error[kErrorSize] = "";
    int rc = authorization(argv[1], argv[2], error);
    Report("authorization", rc, rc == 0 ? "" : error);
    return 3;
  }
  if (strcmp(argv[0], "business") == 0 && argc >= 2) {
    char* request = ReadWholeFile(argv[1]);
    if (request == NULL) {
      fprintf(stderr, "cannot read %s\n", argv[1]);
      return -1;
    }
    char* result = calloc(kResultSize, 1);
    char error[kErrorSize] = "";
    int rc = business_handle(request, kResultSize - 1, result, error);
    Report("business", rc, rc == 0 ? result : error);
    free(result);
    free(request);
    return 2;
  }
  if (strcmp(argv[0], "wait-file") == 0 && argc >= 2) {
    struct timespec pause = {0, 50 * 1000 * 1000};
    while (access(argv[1], F_OK) != 0) nanosleep(&pause, NULL);
    return 2;
  }
  if (strcmp(argv[0], "setlocale") == 0 && argc >= 2) {
    if (setlocale(LC_ALL, argv[1]) == NULL) {
      fprintf(stderr, "locale %s not installed\n", argv[1]);
      return -1;
    }
    return 2;
  }
  if (strcmp(argv[0], "locale") == 0) {
    pthread_mutex_lock(&output_lock);
    printf("locale %s\n", setlocale(LC_ALL, NULL));
    fflush(stdout);
    pthread_mutex_unlock(&output_lock);
    return 1;
  }
  if (strcmp(argv[0], "qt") == 0) {
    pthread_mutex_lock(&output_lock);
    printf("qt %s\n", QtMapped() ? "yes" : "no");
    fflush(stdout);
    pthread_mutex_unlock(&output_lock);
    return 1;
  }
  fprintf(stderr, "bad command %s\n", argv[0]);
  return -1;
}

struct Job {
  char** argv;
  int argc;
};

static void* RunJob(void* data) {
  struct Job* job = data;
  if (Run(job->argv, job->argc) < 0) exit(2);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: varno-his-host LIBRARY COMMAND...\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen failed: %s\n", dlerror());
    return 2;
  }
  authorization = (AuthorizationFn)dlsym(library, "authorization");
  business_handle = (BusinessFn)dlsym(library, "business_handle");
  if (authorization == NULL || business_handle == NULL) {
    fprintf(stderr, "missing export\n");
    return 2;
  }

  pthread_t threads[kMaxThreads];
  struct Job jobs[kMaxThreads];
  int started = 0;
  int joined = 0;
  for (int i = 2; i < argc;) {
    if (strcmp(argv[i], "join") == 0) {
      for (; joined < started; ++joined) pthread_join(threads[joined], NULL);
      i += 1;
      continue;
    }
    if (strcmp(argv[i], "thread") == 0 && i + 1 < argc &&
        started < kMaxThreads) {
      jobs[started].argv = argv + i + 1;
      jobs[started].argc = argc - i - 1;
      /* The command's own length decides where the next one starts. */
      const char* name = argv[i + 1];
      int taken = strcmp(name, "authorization") == 0 ? 3
                  : strcmp(name, "business") == 0    ? 2
                                                     : 1;
      pthread_create(&threads[started], NULL, RunJob, &jobs[started]);
      ++started;
      i += 1 + taken;
      continue;
    }
    int taken = Run(argv + i, argc - i);
    if (taken < 0) return 2;
    i += taken;
  }
  for (; joined < started; ++joined) pthread_join(threads[joined], NULL);
  /* Unloading runs the library's teardown, as a HIS that ends does. */
  dlclose(library);
  return status;
}
