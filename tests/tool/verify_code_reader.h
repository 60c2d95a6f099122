#ifndef TESTS_TOOL_VERIFY_CODE_READER_H_
#define TESTS_TOOL_VERIFY_CODE_READER_H_

#include <sys/stat.h>

#include <QImage>
#include <QString>
#include <ctime>
#include <string>

#include "common/verifycode/VerifyCodeGenerator.h"

namespace varno_test {

// Reads the code an operator sees in the verify-code picture at `path`, the
// way a test can without any hook in the product: the code is drawn from the
// calendar second of its Generate, which lies just before the file was
// written; the seed whose picture equals the file gives the code. Empty when
// no seed near the file's time matches.
inline std::u16string ReadVerifyCode(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::u16string();
  const QImage shown(QString::fromStdString(path));
  if (shown.isNull()) return std::u16string();
  const QImage picture = shown.convertToFormat(QImage::Format_RGB32);
  for (std::time_t seed = status.st_mtime + 1; seed >= status.st_mtime - 5;
       --seed) {
    const QImage candidate =
        CVerifyCodeGenerator::PictureForSeed(seed).convertToFormat(
            QImage::Format_RGB32);
    if (candidate == picture) return CVerifyCodeGenerator::CodeForSeed(seed);
  }
  return std::u16string();
}

}  // namespace varno_test

#endif  // TESTS_TOOL_VERIFY_CODE_READER_H_
