#ifndef CERTIFICATE_SOURCE_FRAMEWORK_EXPORT_H_
#define CERTIFICATE_SOURCE_FRAMEWORK_EXPORT_H_

// Included before the public header by the file that defines the exports:
// everything else of the library is built hidden.
#if defined(_WIN32)
#define QEM_CERTIFICATE_EXPORT __declspec(dllexport)
#else
#define QEM_CERTIFICATE_EXPORT __attribute__((visibility("default")))
#endif

#endif  // CERTIFICATE_SOURCE_FRAMEWORK_EXPORT_H_
