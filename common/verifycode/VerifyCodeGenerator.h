#ifndef COMMON_VERIFYCODE_VERIFYCODEGENERATOR_H_
#define COMMON_VERIFYCODE_VERIFYCODEGENERATOR_H_

#include <QImage>
#include <ctime>
#include <string>

#include "common/verifycode/VerifyCodeRules.h"

class QWidget;

// Makes the five-character verify code of a login dialog and draws it as a
// small picture, kept in memory for the dialog and written as a bitmap
// beside the program. Owned by the dialog that shows the code;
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
  // and keeps the picture, then writes it as an uncompressed bitmap beside
  // the program, or in the user's cache folder when the program's folder
  // cannot be written. False without a window; a picture that could be
  // written nowhere is still drawn and kept. Needs a running
  // QGuiApplication.
  bool Render(const std::u16string& code, const QWidget* window);

  std::u16string GetCode() const;
  // The picture last drawn by Render, as its bitmap file holds it, so that
  // it can be shown whether or not the file could be written; null before.
  QImage GetPicture() const;
  // The file last written by Render; empty before, and when Render's picture
  // could be written nowhere.
  std::u16string GetImagePath() const;
  // Why Render's picture was written nowhere: each place tried, with the
  // system's reason. Empty when it was written.
  const std::string& GetWriteProblem() const { return write_problem_; }

  // The dialogs' comparison: equal in full when turned to capitals.
  static bool Matches(const std::u16string& typed, const std::u16string& code);

  // For tests that read a picture back without a hook in the product: the
  // code that Generate gives in calendar second `seed`, and the picture that
  // Render writes right after that Generate (as loaded from the file).
  static std::u16string CodeForSeed(std::time_t seed);
  static QImage PictureForSeed(std::time_t seed);

 private:
  QImage picture_;
  std::u16string image_path_;
  std::string write_problem_;
  std::u16string code_;
  comm::verifycode::VerifyRandom random_;
};

#endif  // COMMON_VERIFYCODE_VERIFYCODEGENERATOR_H_
