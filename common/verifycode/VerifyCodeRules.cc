/*
 * Holds the verify-code rules that need no display: seeding, drawing the five characters, the
 * case-blind comparison, where each glyph goes, building the bitmap header, and choosing the file
 * to write. The generator calls DrawCode on a seeded source and then passes the BmpFile bytes to
 * WritePicture. WritePicture tries the path beside the program first, then a folder in the user's
 * cache.
 */
#include "common/verifycode/VerifyCodeRules.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/platform/files.h"

namespace comm {
namespace verifycode {
namespace {

// Appends the low `bytes` bytes of `value`, least significant first, as bitmap header fields need;
// for example 54 becomes 0x36 0 0 0.
void PutLittleEndian(std::string* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// Only ASCII a to z change; every other code unit, including letters of other scripts, is compared
// as it is.
char16_t ToCapital(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// On failure `problem` gets the path and the system's reason.
bool WriteFile(const std::string& path, const std::string& bytes,
               std::string* problem) {
  // errno is cleared so that a reason left by an earlier call is not reported for this file. When
  // the stream fails without setting errno, the generic text is used instead.
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) {
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // close() flushes the stream, so a write that fails at flush time is caught here instead of
    // being lost in the destructor.
    if (!file.fail()) return true;
  }
  *problem = path + " (" +
             (errno != 0 ? std::strerror(errno) : "cannot be written") + ")";
  return false;
}

}  // namespace

VerifyRandom RandomForSecond(std::time_t seed) {
  // Only the low 32 bits of the second seed the source.
  return VerifyRandom(
      static_cast<VerifyRandom::result_type>(static_cast<std::uint32_t>(seed)));
}

std::u16string DrawCode(VerifyRandom* random) {
  // The draws sit in separate statements, so their order is fixed, and r1 feeds two characters.
  // For example, r1 = 27, r2 = 0, r3 = 13 and r4 = 5 give 'b', 'y', 'Z', '3', '4'.
  const auto r1 = (*random)();
  const auto r2 = (*random)();
  const auto r3 = (*random)();
  const auto r4 = (*random)();
  std::u16string code;
  code += static_cast<char16_t>(u'a' + r1 % 26);
  code += static_cast<char16_t>(u'z' - r1 % 26);
  code += static_cast<char16_t>(u'Z' - r2 % 26);
  code += static_cast<char16_t>(u'0' + r3 % 10);
  code += static_cast<char16_t>(u'9' - r4 % 10);
  return code;
}

std::u16string CodeForSeed(std::time_t seed) {
  VerifyRandom random = RandomForSecond(seed);
  return DrawCode(&random);
}

bool CodesMatch(const std::u16string& typed, const std::u16string& code) {
  // Before the first code is shown an empty field must not pass.
  if (code.empty() || typed.size() != code.size()) return false;
  for (size_t i = 0; i < code.size(); ++i) {
    if (ToCapital(typed[i]) != ToCapital(code[i])) return false;
  }
  return true;
}

// Each character steps 24 right and 2 down from (5, 5), so index 4 starts at (101, 13).
GlyphOrigin GlyphOriginAt(int index) { return {5 + 24 * index, 5 + 2 * index}; }

std::string BmpFile(int width, int height, int bits_per_pixel,
                    const std::string& bottom_up_pixels) {
  const auto pixel_bytes = static_cast<std::uint32_t>(bottom_up_pixels.size());
  std::string file;
  file.reserve(kBmpHeaderSize + bottom_up_pixels.size());
  file += "BM";
  // The total size is the header plus the pixels: 54 + 21600 = 21654 for the 120 by 60 picture.
  PutLittleEndian(&file, pixel_bytes + kBmpHeaderSize, 4);
  PutLittleEndian(&file, 0, 4);  // reserved
  PutLittleEndian(&file, kBmpHeaderSize, 4);
  PutLittleEndian(&file, 40, 4);
  PutLittleEndian(&file, static_cast<std::uint32_t>(width), 4);
  // Positive height: rows from the bottom.
  PutLittleEndian(&file, static_cast<std::uint32_t>(height), 4);
  PutLittleEndian(&file, 1, 2);
  PutLittleEndian(&file, static_cast<std::uint32_t>(bits_per_pixel), 2);
  PutLittleEndian(&file, 0, 4);  // no compression
  PutLittleEndian(&file, pixel_bytes, 4);
  PutLittleEndian(&file, 0, 4);  // horizontal resolution: unknown
  PutLittleEndian(&file, 0, 4);  // vertical resolution: unknown
  PutLittleEndian(&file, 0, 4);  // colours used: no table
  PutLittleEndian(&file, 0, 4);  // important colours: all
  file += bottom_up_pixels;
  return file;
}

std::string PicturePathFor(const std::string& program_path) {
  // Only the last path component may hold the extension. For /opt/a.b/prog the dot lies before the
  // name, so ".bmp" is appended. /opt/prog.exe becomes /opt/prog.bmp. For /opt/.prog the dot sits
  // at name_start, giving /opt/.prog.bmp.
  const std::string::size_type slash = program_path.rfind('/');
  const std::string::size_type name_start =
      slash == std::string::npos ? 0 : slash + 1;
  const std::string::size_type dot = program_path.rfind('.');
  if (dot != std::string::npos && dot > name_start) {
    return program_path.substr(0, dot) + ".bmp";
  }
  return program_path + ".bmp";
}

bool WritePicture(const std::string& bytes, const std::string& program_path,
                  const std::string& cache_directory, std::string* written_path,
                  std::string* problem) {
  std::string ignored;
  // A null `problem` is pointed at a local, so the steps below can always write to it.
  if (problem == nullptr) problem = &ignored;
  const std::string beside = PicturePathFor(program_path);
  std::string beside_problem;
  if (WriteFile(beside, bytes, &beside_problem)) {
    *written_path = beside;
    return true;
  }
  if (cache_directory.empty()) {
    *problem = beside_problem + "; no cache folder (no home directory)";
    return false;
  }
  const std::string folder = cache_directory + "/varno";
  if (!platform::EnsureDirectory(cache_directory) ||
      !platform::EnsureDirectory(folder)) {
    *problem = beside_problem + "; " + folder +
               " (cannot be created: " + std::strerror(errno) + ")";
    return false;
  }
  // The cached copy keeps the file name of the path beside the program, so both places use the
  // same name.
  const std::string::size_type slash = beside.rfind('/');
  const std::string cached =
      folder + "/" +
      (slash == std::string::npos ? beside : beside.substr(slash + 1));
  std::string cached_problem;
  if (!WriteFile(cached, bytes, &cached_problem)) {
    *problem = beside_problem + "; " + cached_problem;
    return false;
  }
  *written_path = cached;
  return true;
}

}  // namespace verifycode
}  // namespace comm
