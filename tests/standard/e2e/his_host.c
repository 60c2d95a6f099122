/*
 * varno-his-host LIBRARY COMMAND...: a minimal HIS for the end-to-end runs
 * against the real dialogs. It loads LIBRARY with dlopen, as a HIS does, and
 * runs the commands in order in this one process, printing one line per
 * call ("<command> rc=<n> text=<result or error>", texts as the library gave
 * them, in the locale's character set):
 *
 *   authorization ORG PASSWORD
 *   business REQUEST_FILE     the request text, read from the file
 *
 * Exit status 0 when every call returned 0, 1 when one failed, 2 on bad use.
 */

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*AuthorizationFn)(char*, char*, char*);
typedef int (*BusinessFn)(char*, int, char*, char*);

enum { kErrorSize = 4096, kResultSize = 1 << 20 };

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
  AuthorizationFn authorization =
      (AuthorizationFn)dlsym(library, "authorization");
  BusinessFn business_handle = (BusinessFn)dlsym(library, "business_handle");
  if (authorization == NULL || business_handle == NULL) {
    fprintf(stderr, "missing export\n");
    return 2;
  }

  char* error = calloc(kErrorSize, 1);
  char* result = calloc(kResultSize, 1);
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    error[0] = '\0';
    result[0] = '\0';
    if (strcmp(argv[i], "authorization") == 0 && i + 2 < argc) {
      int rc = authorization(argv[i + 1], argv[i + 2], error);
      printf("authorization rc=%d text=%s\n", rc, rc == 0 ? "" : error);
      if (rc != 0) status = 1;
      i += 2;
    } else if (strcmp(argv[i], "business") == 0 && i + 1 < argc) {
      char* request = ReadWholeFile(argv[i + 1]);
      if (request == NULL) {
        fprintf(stderr, "cannot read %s\n", argv[i + 1]);
        return 2;
      }
      int rc = business_handle(request, kResultSize - 1, result, error);
      printf("business rc=%d text=%s\n", rc, rc == 0 ? result : error);
      if (rc != 0) status = 1;
      free(request);
      i += 1;
    } else {
      fprintf(stderr, "bad command %s\n", argv[i]);
      return 2;
    }
    fflush(stdout);
  }
  free(result);
  free(error);
  /* Unloading runs the library's teardown, as a HIS that ends does. */
  dlclose(library);
  return status;
}
