// The same host compiled as C++, where a string literal passed to a plain
// char* is what -Wwrite-strings reports.
#include "tests/include/literal_host.c"
