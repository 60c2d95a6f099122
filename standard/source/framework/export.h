#ifndef STANDARD_SOURCE_FRAMEWORK_EXPORT_H_
#define STANDARD_SOURCE_FRAMEWORK_EXPORT_H_

// Included before the public header by the file that defines the exports:
// everything else of the library is built hidden, so only the functions
// declared with this mark become visible to the HIS.
#if defined(_WIN32)
#define VARNOSTANDARD_EXPORT __declspec(dllexport)
#else
#define VARNOSTANDARD_EXPORT __attribute__((visibility("default")))
#endif

#endif  // STANDARD_SOURCE_FRAMEWORK_EXPORT_H_
