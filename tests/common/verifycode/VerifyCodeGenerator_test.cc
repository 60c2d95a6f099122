/*
 * Tests the verification code generator. It covers codes derived from a seed, case-insensitive
 * matching, glyph positions, the BMP layout, where the picture file goes, and rendering through an
 * offscreen Qt application. Tests that read the clock retry up to five times, because a code
 * belongs to one second and an attempt that straddles two proves nothing. Tests that change
 * environment variables or files restore them afterwards.
 */
#include "common/verifycode/VerifyCodeGenerator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <string>

#include "common/platform/files.h"
#include "common/platform/module.h"
#include "common/qtui/qt_ui.h"
#include "common/verifycode/VerifyCodeRules.h"

namespace {

using comm::verifycode::BmpFile;
using comm::verifycode::CodeForSeed;
using comm::verifycode::CodesMatch;
using comm::verifycode::GlyphOriginAt;
using comm::verifycode::PicturePathFor;
using comm::verifycode::WritePicture;

void EnsureApp() {
  // The offscreen platform must be set before the application starts, so rendering needs no
  // display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string reason;
  ASSERT_TRUE(comm::qtui::EnsureApplication(&reason)) << reason;
}

std::string TempDir() {
  char pattern[] = "/tmp/verifycode_test.XXXXXX";
  // mkdtemp fills in the XXXXXX of `pattern` in place and returns null on failure; callers check
  // for the empty string.
  const char* made = mkdtemp(pattern);
  return made == nullptr ? std::string() : std::string(made);
}

std::string ReadAll(const std::string& path) {
  std::string bytes;
  comm::platform::ReadFileBytes(path, &bytes);
  return bytes;
}

// The smallest rectangle holding every pixel that is not pure white.
QRect InkBox(const QImage& image) {
  // A default QRect is null, and uniting a null rectangle with another gives the other, so the
  // first ink pixel starts the box. An all-white image leaves it empty.
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != qRgb(255, 255, 255)) {
        box = box.united(QRect(x, y, 1, 1));
      }
    }
  }
  return box;
}

// Over 2000 consecutive seeds, each code is lower, lower, upper, digit, digit. The second letter
// mirrors the first: a first letter of 'c' (offset 2) requires 'x', since 'z' - 'x' is 2.
TEST(VerifyCode, EveryCodeFollowsThePatternWithTheMirror) {
  for (std::time_t seed = 1700000000; seed < 1700002000; ++seed) {
    const std::u16string code = CodeForSeed(seed);
    ASSERT_EQ(code.size(), 5u) << seed;
    EXPECT_TRUE(code[0] >= u'a' && code[0] <= u'z') << seed;
    EXPECT_TRUE(code[1] >= u'a' && code[1] <= u'z') << seed;
    EXPECT_TRUE(code[2] >= u'A' && code[2] <= u'Z') << seed;
    EXPECT_TRUE(code[3] >= u'0' && code[3] <= u'9') << seed;
    EXPECT_TRUE(code[4] >= u'0' && code[4] <= u'9') << seed;
    // a pairs with z, m with n.
    EXPECT_EQ(code[0] - u'a', u'z' - code[1]) << seed;
  }
}

// The same seeds must reach all 26 letters or 10 digits at every position, so no value is left out
// of the pick.
TEST(VerifyCode, EveryCharacterOfEachPositionTurnsUp) {
  std::set<char16_t> seen[5];
  for (std::time_t seed = 1700000000; seed < 1700002000; ++seed) {
    const std::u16string code = CodeForSeed(seed);
    for (int i = 0; i < 5; ++i) seen[i].insert(code[i]);
  }
  EXPECT_EQ(seen[0].size(), 26u);
  EXPECT_EQ(seen[1].size(), 26u);
  EXPECT_EQ(seen[2].size(), 26u);
  EXPECT_EQ(seen[3].size(), 10u);
  EXPECT_EQ(seen[4].size(), 10u);
}

// Generate derives the code from the current second, so two calls and a second generator agree
// within one second. GetCode returns the code last generated, and the next second's seed gives a
// different code.
TEST(VerifyCode, SameSecondGivesTheSameCode) {
  CVerifyCodeGenerator generator;
  // Retried when the clock turns to the next second in between.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const std::u16string first = generator.Generate();
    const std::u16string second = generator.Generate();
    CVerifyCodeGenerator other;
    const std::u16string third = other.Generate();
    // The second turned during the attempt, so the three codes may come from different seeds; try
    // again.
    if (std::time(nullptr) != before) continue;
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    EXPECT_EQ(first, CodeForSeed(before));
    EXPECT_EQ(generator.GetCode(), first);
    EXPECT_NE(CodeForSeed(before + 1), first);
    return;
  }
  FAIL() << "the clock never stood still for one attempt";
}

// Seeding with 42 twice must give the same first rand(). If Generate reseeded or drew from the C
// generator in between, the later rand() would differ.
TEST(VerifyCode, LeavesTheProcessRandomSequenceAlone) {
  std::srand(42);
  const int expected = std::rand();
  std::srand(42);
  CVerifyCodeGenerator generator;
  generator.Generate();
  EXPECT_EQ(std::rand(), expected);
}

// Only letter case is ignored: length, spaces and digits must match exactly, and an empty code
// matches nothing, not even an empty entry.
TEST(VerifyCode, ComparisonIgnoresCaseOnly) {
  struct Case {
    const char16_t* typed;
    const char16_t* code;
    bool matches;
  } cases[] = {
      {u"MNx45", u"mnX45", true},
      {u"mnx45", u"mnX45", true},
      {u"MNX45", u"mnX45", true},
      {u"mnX45", u"mnX45", true},
      {u"mnX46", u"mnX45", false},
      {u"mnX4", u"mnX45", false},
      {u"mnX455", u"mnX45", false},
      {u" mnX45", u"mnX45", false},
      {u"", u"mnX45", false},
      // No code shown yet: an empty field must not pass.
      {u"", u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CVerifyCodeGenerator::Matches(c.typed, c.code), c.matches)
        << QString::fromStdU16String(c.typed).toStdString() << " / "
        << QString::fromStdU16String(c.code).toStdString();
  }
}

// From place 0 to place 4, the origin moves 96 pixels right and 8 down. The render test below
// checks the drawn glyph against this same step.
TEST(VerifyCode, GlyphsStepRightAndDown) {
  EXPECT_EQ(GlyphOriginAt(0).x, 5);
  EXPECT_EQ(GlyphOriginAt(0).y, 5);
  EXPECT_EQ(GlyphOriginAt(4).x, 101);
  EXPECT_EQ(GlyphOriginAt(4).y, 13);
}

TEST(VerifyCode, BmpHeaderBytes) {
  // A 120-pixel row of 3-byte pixels is 360 bytes, already a multiple of four, so no row padding
  // is needed. The file is 54 header bytes plus 21600 pixel bytes.
  const std::string pixels(120 * 3 * 60, '\x7f');
  const std::string file = BmpFile(120, 60, 24, pixels);
  const unsigned char expected[54] = {
      'B',  'M',  0x96, 0x54, 0,  0,        // size 21654
      0,    0,    0,    0,                  // reserved
      54,   0,    0,    0,                  // pixel offset
      40,   0,    0,    0,                  // information header
      120,  0,    0,    0,    60, 0, 0, 0,  // width, height (bottom-up)
      1,    0,    24,   0,                  // planes, bits per pixel
      0,    0,    0,    0,                  // no compression
      0x60, 0x54, 0,    0,                  // 21600 pixel bytes
      0,    0,    0,    0,    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(file.size(), 21654u);
  EXPECT_EQ(file.substr(0, 54),
            std::string(reinterpret_cast<const char*>(expected), 54));
  EXPECT_EQ(file.substr(54), pixels);
}

// Only a dot in the final path component counts as an extension, and only the last one is
// replaced. A name with only a leading dot, like ".tool", counts as having no extension.
TEST(VerifyCode, PicturePathReplacesOnlyTheFileNameExtension) {
  struct Case {
    const char* program;
    const char* picture;
  } cases[] = {
      {"/opt/app/tool.exe", "/opt/app/tool.bmp"},
      {"/opt/app/varnoTool", "/opt/app/varnoTool.bmp"},
      {"/opt/varno.d/varnoTool", "/opt/varno.d/varnoTool.bmp"},
      {"/opt/v1.2/tool.x.y", "/opt/v1.2/tool.x.bmp"},
      {"/opt/app/.tool", "/opt/app/.tool.bmp"},
      {"tool", "tool.bmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PicturePathFor(c.program), c.picture) << c.program;
  }
}

// WritePicture tries beside the program first, then `<cache>/varno/<name>.bmp`. The cache folder
// need not exist beforehand, but a missing folder above it fails with ENOENT. `written` changes
// only on success, and `problem` lists each place tried with the system's reason, joined by "; ".
TEST(VerifyCode, UnwritableProgramFolderFallsBackToTheCache) {
  const std::string root = TempDir();
  ASSERT_FALSE(root.empty());
  // A directory in the picture's place cannot be opened for writing, even by
  // root (who writes into read-only folders).
  const std::string install = root + "/install.d";
  ASSERT_EQ(mkdir(install.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((install + "/tool.bmp").c_str(), 0755), 0);
  const std::string cache = root + "/cache";

  std::string written = "untouched";
  ASSERT_TRUE(WritePicture("BMbytes", install + "/tool", cache, &written));
  EXPECT_EQ(written, cache + "/varno/tool.bmp");
  EXPECT_EQ(ReadAll(written), "BMbytes");

  // Writable folder: beside the program.
  ASSERT_TRUE(WritePicture("other", root + "/tool.exe", cache, &written));
  EXPECT_EQ(written, root + "/tool.bmp");
  EXPECT_EQ(ReadAll(written), "other");

  // Neither works: each place is named with the system's reason.
  written = "untouched";
  std::string problem;
  EXPECT_FALSE(WritePicture("x", install + "/tool", root + "/none/deeper",
                            &written, &problem));
  // The system's texts, in the locale's language.
  const std::string is_directory = std::strerror(EISDIR);
  EXPECT_EQ(problem, install + "/tool.bmp (" + is_directory + "); " + root +
                         "/none/deeper/varno (cannot be created: " +
                         std::strerror(ENOENT) + ")");
  // An empty cache root is reported as having no cache folder rather than being tried as a path.
  EXPECT_FALSE(WritePicture("x", install + "/tool", "", &written, &problem));
  EXPECT_EQ(problem, install + "/tool.bmp (" + is_directory +
                         "); no cache folder (no home directory)");
  EXPECT_EQ(written, "untouched");
}

TEST(VerifyCode, CacheFolderComesFromTheEnvironment) {
  const char* old_cache = std::getenv("XDG_CACHE_HOME");
  const std::string saved_cache = old_cache == nullptr ? "" : old_cache;
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home == nullptr ? "" : old_home;

  setenv("XDG_CACHE_HOME", "/srv/cache", 1);
  setenv("HOME", "/home/op", 1);
  // An absolute XDG_CACHE_HOME is used as given. A relative one falls back to HOME plus "/.cache",
  // and a trailing slash on HOME does not produce a double slash.
  EXPECT_EQ(comm::platform::UserCacheDirectory(), "/srv/cache");
  // A relative cache setting is ignored, as the convention says.
  setenv("XDG_CACHE_HOME", "cache", 1);
  EXPECT_EQ(comm::platform::UserCacheDirectory(), "/home/op/.cache");
  unsetenv("XDG_CACHE_HOME");
  setenv("HOME", "/home/op/", 1);
  EXPECT_EQ(comm::platform::UserCacheDirectory(), "/home/op/.cache");

  if (old_cache != nullptr) {
    setenv("XDG_CACHE_HOME", saved_cache.c_str(), 1);
  }
  if (old_home != nullptr) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST(VerifyCodeRender, WithoutWindowDrawsNothing) {
  CVerifyCodeGenerator generator;
  // Without a window, Render returns false and leaves the image path empty.
  EXPECT_FALSE(generator.Render(u"abC12", nullptr));
  EXPECT_TRUE(generator.GetImagePath().empty());
}

TEST(VerifyCodeRender, WritesTheBitmapBesideTheProgram) {
  EnsureApp();
  QWidget window;
  CVerifyCodeGenerator generator;
  ASSERT_TRUE(generator.Render(generator.Generate(), &window));
  const std::string path =
      QString::fromStdU16String(generator.GetImagePath()).toStdString();
  // The picture goes beside the running test program, named by the same rule PicturePathFor
  // follows.
  EXPECT_EQ(path, PicturePathFor(comm::platform::ProgramPath()));
  const std::string file = ReadAll(path);
  ASSERT_EQ(file.size(), 21654u);
  // The header as BmpFile writes it for a 24-bit picture.
  EXPECT_EQ(file.substr(0, 54),
            BmpFile(120, 60, 24, std::string(21600, '\0')).substr(0, 54));
  const QImage loaded(QString::fromStdString(path));
  ASSERT_FALSE(loaded.isNull());
  EXPECT_EQ(loaded.size(), QSize(120, 60));
  // Bottom-up rows, blue first: the file's first pixel is the lower left one.
  const QRgb lower_left = loaded.pixel(0, 59);
  // BMP rows run bottom-up with pixels stored blue, green, red, so file bytes 54, 55 and 56 belong
  // to the pixel at (0, 59).
  EXPECT_EQ(static_cast<unsigned char>(file[54]), qBlue(lower_left));
  EXPECT_EQ(static_cast<unsigned char>(file[55]), qGreen(lower_left));
  EXPECT_EQ(static_cast<unsigned char>(file[56]), qRed(lower_left));
  EXPECT_FALSE(InkBox(loaded).isEmpty());
}

TEST(VerifyCodeRender, LastCharacterSitsAt101And13) {
  EnsureApp();
  QWidget window;
  CVerifyCodeGenerator generator;
  // Each code has a single '7' and spaces elsewhere, so the ink box is that one glyph alone.
  const auto ink_of = [&](const std::u16string& code) {
    EXPECT_TRUE(generator.Render(code, &window));
    return InkBox(QImage(QString::fromStdU16String(generator.GetImagePath())));
  };
  const QRect first = ink_of(u"7    ");
  const QRect last = ink_of(u"    7");
  ASSERT_FALSE(first.isEmpty());
  ASSERT_FALSE(last.isEmpty());
  // The same glyph, moved by exactly the step from place 0 to place 4.
  EXPECT_EQ(last.topLeft() - first.topLeft(), QPoint(96, 8));
  EXPECT_EQ(last.size(), first.size());
  // Within its cell: right of x 101 and below y 13, under the cell's top.
  EXPECT_GE(last.left(), 101 - 2);
  EXPECT_LE(last.left(), 101 + 8);
  EXPECT_GE(last.top(), 13);
  EXPECT_LE(last.top(), 13 + 12);
  EXPECT_LE(last.bottom(), 13 + 30);
}

TEST(VerifyCodeRender, PictureForSeedIsWhatRenderWrote) {
  EnsureApp();
  QWidget window;
  CVerifyCodeGenerator generator;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(generator.Render(generator.Generate(), &window));
    if (std::time(nullptr) != before) continue;
    const QImage written(QString::fromStdU16String(generator.GetImagePath()));
    // PictureForSeed must reproduce Render's picture for the same second and give a different one
    // for the next second. Both images are converted to RGB32 first, since a loaded BMP and a
    // drawn image may differ in format.
    const QImage expected = CVerifyCodeGenerator::PictureForSeed(before);
    EXPECT_EQ(CVerifyCodeGenerator::CodeForSeed(before), generator.GetCode());
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32),
              expected.convertToFormat(QImage::Format_RGB32));
    EXPECT_NE(written.convertToFormat(QImage::Format_RGB32),
              CVerifyCodeGenerator::PictureForSeed(before + 1)
                  .convertToFormat(QImage::Format_RGB32));
    return;
  }
  FAIL() << "the clock never stood still for one attempt";
}

// Where neither the program's folder nor the cache can be written, the
// picture is drawn and kept all the same, so the dialog can show it, and the
// generator says why no file was written.
TEST(VerifyCodeRender, APictureWrittenNowhereIsStillDrawn) {
  // The picture's place beside the program is turned into a directory, and the cache is set below
  // a plain file, so both writes fail, with EISDIR and ENOTDIR.
  EnsureApp();
  const std::string root = TempDir();
  ASSERT_FALSE(root.empty());
  const std::string beside = PicturePathFor(comm::platform::ProgramPath());
  // Removes a picture left by earlier render tests, so the directory can take its place; a failing
  // unlink is ignored.
  unlink(beside.c_str());
  // A directory in the picture's place, and a cache below a plain file:
  // nothing can be written, even by root.
  ASSERT_EQ(mkdir(beside.c_str(), 0755), 0);
  std::ofstream(root + "/file") << "x";
  const char* old_cache = std::getenv("XDG_CACHE_HOME");
  const std::string saved_cache = old_cache == nullptr ? "" : old_cache;
  setenv("XDG_CACHE_HOME", (root + "/file/cache").c_str(), 1);

  QWidget window;
  CVerifyCodeGenerator generator;
  bool checked = false;
  for (int attempt = 0; attempt < 5 && !checked; ++attempt) {
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(generator.Render(generator.Generate(), &window));
    if (std::time(nullptr) != before) continue;
    checked = true;
    // With both places failing, there is no path. The drawn picture is still kept, and the problem
    // text lists both places.
    EXPECT_TRUE(generator.GetImagePath().empty());
    EXPECT_EQ(generator.GetPicture().convertToFormat(QImage::Format_RGB32),
              CVerifyCodeGenerator::PictureForSeed(before).convertToFormat(
                  QImage::Format_RGB32));
    EXPECT_EQ(generator.GetWriteProblem(),
              beside + " (" + std::strerror(EISDIR) + "); " + root +
                  "/file/cache/varno (cannot be created: " +
                  std::strerror(ENOTDIR) + ")");
  }

  // The folder and the variable are restored before `checked` is tested, so the render below can
  // write again. That render must then clear the earlier problem text.
  rmdir(beside.c_str());
  if (old_cache != nullptr) {
    setenv("XDG_CACHE_HOME", saved_cache.c_str(), 1);
  } else {
    unsetenv("XDG_CACHE_HOME");
  }
  EXPECT_TRUE(checked) << "the clock never stood still for one attempt";
  // Written again, the picture has its file and no problem.
  ASSERT_TRUE(generator.Render(generator.Generate(), &window));
  EXPECT_FALSE(generator.GetImagePath().empty());
  EXPECT_TRUE(generator.GetWriteProblem().empty());
}

}  // namespace
