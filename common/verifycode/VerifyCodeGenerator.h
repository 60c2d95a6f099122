#ifndef COMMON_VERIFYCODE_VERIFYCODEGENERATOR_H_
#define COMMON_VERIFYCODE_VERIFYCODEGENERATOR_H_

#include <QImage>
#include <ctime>
#include <string>

#include "common/verifycode/VerifyCodeRules.h"

class QWidget;

// Makes the five-character verify code of a login dialog and draws it as a
// small bitmap beside the program. Owned by the dialog that shows the code;
// user-interface thread only.
class CVerifyCodeGenerator {
 public:
  CVerifyCodeGenerator();
  virtual ~CVerifyCodeGenerator();

  // A new code, kept as the current one. Reseeds this generator's own source
  // with the calendar second, so two calls within one second give the same
  // code.
  std::u16string Generate();

  // Draws `code` for `window` (120 x 60, a colour of its own per character)
  // and writes it as an uncompressed bitmap beside the program, or in the
  // user's cache folder when the program's folder is read-only. Keeps the
  // path written. False without a window or when no file could be written.
  // Needs a running QGuiApplication.
  bool Render(const std::u16string& code, const QWidget* window);

  std::u16string GetCode() const;
  // The file last written by Render; empty before.
  std::u16string GetImagePath() const;

  // The dialogs' comparison: equal in full when turned to capitals.
  static bool Matches(const std::u16string& typed, const std::u16string& code);

  // For tests that read a picture back without a hook in the product: the
  // code that Generate gives in calendar second `seed`, and the picture that
  // Render writes right after that Generate (as loaded from the file).
  static std::u16string CodeForSeed(std::time_t seed);
  static QImage PictureForSeed(std::time_t seed);

 private:
  std::u16string image_path_;
  std::u16string code_;
  comm::verifycode::VerifyRandom random_;
};

#endif  // COMMON_VERIFYCODE_VERIFYCODEGENERATOR_H_
