#ifndef COMMON_VERIFYCODE_VERIFYCODERULES_H_
#define COMMON_VERIFYCODE_VERIFYCODERULES_H_

#include <cstdint>
#include <ctime>
#include <random>
#include <string>

namespace comm {
namespace verifycode {

// The rules of the verify code that need no display: the code drawn from a
// seed, the comparison, the glyph places, the bitmap file and where it goes.
// CVerifyCodeGenerator draws with them.

// Each generator draws from a source of its own, seeded with the calendar
// second, so the host's rand() sequence is never disturbed and a picture can
// be recomputed from its second alone.
using VerifyRandom = std::mt19937;

constexpr int kPictureWidth = 120;
constexpr int kPictureHeight = 60;
constexpr int kBmpHeaderSize = 54;

// The source for calendar second `seed`.
VerifyRandom RandomForSecond(std::time_t seed);

// Draws four numbers and gives the five characters: lowercase, its mirror in
// the alphabet, uppercase, digit, digit.
std::u16string DrawCode(VerifyRandom* random);

// The code that a generator makes in calendar second `seed`.
std::u16string CodeForSeed(std::time_t seed);

// True when `typed` equals `code` with ASCII letters compared in capitals.
// An empty code (none shown yet) matches nothing.
bool CodesMatch(const std::u16string& typed, const std::u16string& code);

// Top-left corner of the cell of the character at `index` (from 0): the
// characters step right and slightly down.
struct GlyphOrigin {
  int x;
  int y;
};
GlyphOrigin GlyphOriginAt(int index);

// An uncompressed bitmap file: the 14-byte file header ("BM", total size,
// pixel offset 54), the 40-byte information header (width, height, 1 plane,
// `bits_per_pixel`, no compression, pixel byte count) and `bottom_up_pixels`
// (rows from the bottom, each padded to four bytes), without a colour table.
std::string BmpFile(int width, int height, int bits_per_pixel,
                    const std::string& bottom_up_pixels);

// The picture beside the program: `program_path` with the extension of its
// file name replaced by ".bmp", or ".bmp" appended when the file name has
// none. Dots in directory names and a leading dot of the file name do not
// start an extension.
std::string PicturePathFor(const std::string& program_path);

// Writes `bytes` to PicturePathFor(program_path); when that cannot be written
// (a read-only installation), to the same file name in the folder "varno" of
// `cache_directory`, creating the folders. Sets `written_path` to the file
// written. False, with `written_path` untouched, when neither works; then
// `problem` (when given) names each place tried with the system's reason.
bool WritePicture(const std::string& bytes, const std::string& program_path,
                  const std::string& cache_directory, std::string* written_path,
                  std::string* problem = nullptr);

}  // namespace verifycode
}  // namespace comm

#endif  // COMMON_VERIFYCODE_VERIFYCODERULES_H_
