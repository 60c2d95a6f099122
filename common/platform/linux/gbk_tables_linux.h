#ifndef COMMON_PLATFORM_LINUX_GBK_TABLES_LINUX_H_
#define COMMON_PLATFORM_LINUX_GBK_TABLES_LINUX_H_

// Internal to the platform layer: included only by its Linux sources. GBK
// both ways without iconv's coder where its answers are already known.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

#include "common/platform/codepage.h"
#include "common/platform/linux/iconv_linux.h"
#include "common/platform/utf8.h"

namespace comm {
namespace platform {

// GBK, the code page of the target workstations, through tables of iconv's
// own answers: glibc's GBK coder spends some forty instructions on each
// character and two hundred more on each call, a look-up a few. A lead byte's
// row of answers (the byte with each byte after it, and alone at the end of
// a text) is asked of iconv the first time the byte comes up, and so is a
// block of 256 characters, so nothing can come out otherwise than iconv has
// it; where an answer has a shape the tables do not hold (a sequence longer
// than two bytes, two characters from one sequence), iconv is asked again
// each time. One set of tables serves every thread. It holds no descriptor
// and has no destructor, so that nothing of it runs when the module is
// unloaded: with one, a host that unloaded the library under GBK ended in a
// fault, the destructor called after the library's code was gone.
class GbkTables {
 public:
  // An answer: 0 when iconv refuses the sequence or the character, else the
  // code point or the bytes (the first in the low byte) in the low 24 bits
  // and their length above them; kAskIconv when iconv must be asked.
  static constexpr uint32_t kRefused = 0;
  static constexpr uint32_t kAskIconv = 0xFFFFFFFF;
  static uint32_t Length(uint32_t answer) { return answer >> 24; }
  static uint32_t Value(uint32_t answer) { return answer & 0xFFFFFF; }

  // Null when iconv has no GBK.
  static GbkTables* Get();

  // What iconv reads where a character starts with `byte` (0x80 or above)
  // and `next` follows it (-1 at the end of the text).
  uint32_t Read(unsigned char byte, int next) {
    Row& row = rows_[byte - 0x80];
    if (!row.ready.load(std::memory_order_acquire)) BuildRow(byte);
    return next < 0 ? row.alone : row.pairs[next];
  }

  // What iconv writes for `code`.
  uint32_t Write(char32_t code) {
    if (code > 0xFFFF) return kAskIconv;
    std::atomic<bool>& ready = blocks_ready_[code >> 8];
    if (!ready.load(std::memory_order_acquire)) BuildBlock(code >> 8);
    return bytes_[code];
  }

 private:
  GbkTables();
  GbkTables(const GbkTables&) = delete;
  GbkTables& operator=(const GbkTables&) = delete;

  struct Row {
    std::atomic<bool> ready{false};
    uint32_t pairs[256] = {};
    uint32_t alone = 0;
  };

  void BuildRow(unsigned char byte);
  static uint32_t AskDecoder(const IconvHolder& decoder, char* bytes,
                             size_t size);
  void BuildBlock(size_t block);
  static uint32_t AskEncoder(const IconvHolder& encoder, char32_t code);

  const bool known_;
  std::mutex lock_;
  Row rows_[128];
  std::atomic<bool> blocks_ready_[256] = {};
  uint32_t bytes_[0x10000] = {};
};
static_assert(std::is_trivially_destructible<GbkTables>::value,
              "the GBK tables outlive every conversion");

// GBK to UTF-8 through the tables, written straight out as UTF-8 a buffer
// at a time: code points handed on in pieces cost more than the look-ups for
// the short stretches of Chinese between runs of ASCII. Stops where only iconv
// can answer and returns where that is (`end` when it got there).
const char* GbkAsUtf8(GbkTables* gbk, const char* p, const char* end,
                      const AsIsSink& as_is);

// UTF-8 to GBK through the tables, straight into `out` from `*used` on, for
// as long as the text is well formed and the tables answer, which they do
// for every character of Chinese; returns where it stopped (`end` when it
// got there), at a fault or a character only iconv can write (every one
// beyond U+FFFF). No character here takes more bytes in GBK than in UTF-8,
// so room for the rest of the input is room enough.
const char* Utf8AsGbk(GbkTables* gbk, const char* p, const char* end,
                      std::string* out, size_t* used);

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_LINUX_GBK_TABLES_LINUX_H_
