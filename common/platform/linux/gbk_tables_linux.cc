/*
 * Builds the GbkTables from iconv's own answers on first use and converts text through them. Read
 * and Write check an atomic ready flag per lead-byte row or per block of 256 code points; the
 * first miss calls BuildRow or BuildBlock, which take the one mutex, ask a fresh iconv descriptor
 * for every entry through AskDecoder or AskEncoder, and publish with a release store. GbkAsUtf8
 * and Utf8AsGbk walk a text, copy ASCII runs as they are, and stop at the first kAskIconv answer
 * so the caller can go on with iconv from there.
 */
#include "common/platform/linux/gbk_tables_linux.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>

namespace comm {
namespace platform {

// Both directions are opened only as temporaries to test for GBK; when either fails, Get returns
// null and no table is ever built.
GbkTables::GbkTables()
    : known_(IconvHolder(kCodePoints, "GBK").valid() &&
             IconvHolder("GBK", kCodePoints).valid()) {}

GbkTables* GbkTables::Get() {
  static GbkTables tables;
  return tables.known_ ? &tables : nullptr;
}

void GbkTables::BuildRow(unsigned char byte) {
  std::lock_guard<std::mutex> hold(lock_);
  Row& row = rows_[byte - 0x80];
  // Checked again under the lock: another thread may have built the row between Read's load and
  // taking the mutex, and the mutex already orders that thread's stores.
  if (row.ready.load(std::memory_order_relaxed)) return;
  IconvHolder decoder(kCodePoints, "GBK");
  // After the loop bytes[1] still holds the last byte tried, but the size of 1 passed for the
  // alone answer means only the lead byte is read.
  char bytes[2] = {static_cast<char>(byte), 0};
  for (int next = 0; next < 256; ++next) {
    bytes[1] = static_cast<char>(next);
    row.pairs[next] = AskDecoder(decoder, bytes, 2);
  }
  row.alone = AskDecoder(decoder, bytes, 1);
  // Pairs with Read's acquire load: a reader that sees true also sees every pair and the alone
  // answer filled in.
  row.ready.store(true, std::memory_order_release);
}

uint32_t GbkTables::AskDecoder(const IconvHolder& decoder, char* bytes,
                               size_t size) {
  if (!decoder.valid()) return kAskIconv;
  // Resets the shift state so that the query before this one cannot change its answer.
  iconv(decoder.get(), nullptr, nullptr, nullptr, nullptr);
  // Room for several characters lets a sequence that yields more than one be seen, and so be left
  // to iconv instead of stored.
  wchar_t codes[4];
  char* in_ptr = bytes;
  size_t in_left = size;
  char* out_ptr = reinterpret_cast<char*>(codes);
  size_t out_left = sizeof(codes);
  const size_t rc =
      iconv(decoder.get(), &in_ptr, &in_left, &out_ptr, &out_left);
  const int error = errno;
  const size_t read = size - in_left;
  const size_t made = (sizeof(codes) - out_left) / sizeof(wchar_t);
  // Refused where it starts, or cut short by the end of the text: the
  // replacement rule's case.
  if (rc == static_cast<size_t>(-1) && read == 0 && made == 0 &&
      (error == EILSEQ || (error == EINVAL && size == 1))) {
    return kRefused;
  }
  // One character from the first byte alone, or from both.
  const char32_t code = static_cast<char32_t>(codes[0]);
  // Packs length above the code: a two-byte read giving U+4E2D becomes 0x02004E2D. With read 1 and
  // rc -1, the lead byte gave one character before the next byte failed. Length 1 or 2 keeps every
  // such answer apart from kRefused and kAskIconv.
  if (made == 1 && read >= 1 && code <= 0xFFFFFF &&
      (read == 1 || rc != static_cast<size_t>(-1))) {
    return static_cast<uint32_t>(read) << 24 | code;
  }
  return kAskIconv;
}

void GbkTables::BuildBlock(size_t block) {
  std::lock_guard<std::mutex> hold(lock_);
  if (blocks_ready_[block].load(std::memory_order_relaxed)) return;
  IconvHolder encoder("GBK", kCodePoints);
  // Block b covers b*256 up to b*256+255, so block 0x4E fills U+4E00..U+4EFF; Write passes only
  // codes up to 0xFFFF, so the block is below 256 and every index fits bytes_.
  for (char32_t code = block << 8; code < ((block + 1) << 8); ++code) {
    bytes_[code] = AskEncoder(encoder, code);
  }
  blocks_ready_[block].store(true, std::memory_order_release);
}

uint32_t GbkTables::AskEncoder(const IconvHolder& encoder, char32_t code) {
  if (!encoder.valid() || (code >= 0xD800 && code <= 0xDFFF)) {
    return kAskIconv;
  }
  iconv(encoder.get(), nullptr, nullptr, nullptr, nullptr);
  wchar_t unit = static_cast<wchar_t>(code);
  unsigned char bytes[8];
  char* in_ptr = reinterpret_cast<char*>(&unit);
  size_t in_left = sizeof(unit);
  char* out_ptr = reinterpret_cast<char*>(bytes);
  size_t out_left = sizeof(bytes);
  const size_t rc =
      iconv(encoder.get(), &in_ptr, &in_left, &out_ptr, &out_left);
  const int error = errno;
  const size_t made = sizeof(bytes) - out_left;
  if (rc == static_cast<size_t>(-1)) {
    // Only a clean refusal with nothing written is cached; any other failure is left to iconv each
    // time.
    return error == EILSEQ && made == 0 ? kRefused : kAskIconv;
  }
  // A shift sequence owed at the end would not be a table's answer.
  char* flush_ptr = reinterpret_cast<char*>(bytes) + made;
  size_t flush_left = out_left;
  iconv(encoder.get(), nullptr, nullptr, &flush_ptr, &flush_left);
  if (flush_left != out_left) return kAskIconv;
  if (made == 1) return 1u << 24 | bytes[0];
  // The first byte goes low: a pair 0xD6 0xD0 becomes 0x0200D0D6, which Utf8AsGbk writes back in
  // that order.
  if (made == 2) return 2u << 24 | bytes[1] << 8 | bytes[0];
  return kAskIconv;
}

const char* GbkAsUtf8(GbkTables* gbk, const char* p, const char* end,
                      const AsIsSink& as_is) {
  constexpr size_t kRoom = 4096;
  // The four spare bytes hold the last character: a step starts only while used is below kRoom and
  // adds at most three bytes.
  char buffer[kRoom + 4];
  size_t used = 0;
  while (p < end) {
    if (used >= kRoom) {
      as_is(buffer, used);
      used = 0;
    }
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (byte < 0x80) {
      const char* const run_end =
          std::min(AsciiRunEnd(p, end), p + (kRoom - used));
      std::memcpy(buffer + used, p, static_cast<size_t>(run_end - p));
      used += static_cast<size_t>(run_end - p);
      p = run_end;
      continue;
    }
    const uint32_t answer =
        gbk->Read(byte, p + 1 < end ? static_cast<unsigned char>(p[1]) : -1);
    // Breaking leaves p at this character, so the caller resumes there with iconv.
    if (answer == GbkTables::kAskIconv) break;
    if (answer == GbkTables::kRefused) {
      // The UTF-8 of U+FFFD, standing for the one refused byte.
      std::memcpy(buffer + used, "\xEF\xBF\xBD", 3);
      used += 3;
      ++p;
      continue;
    }
    // Beyond the plane of Chinese, or no character: the windows below.
    const uint32_t code = GbkTables::Value(answer);
    if (code >= 0x10000 || (code >= 0xD800 && code <= 0xDFFF)) break;
    if (code < 0x80) {
      buffer[used++] = static_cast<char>(code);
    } else if (code < 0x800) {
      buffer[used++] = static_cast<char>(0xC0 | code >> 6);
      buffer[used++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      // U+4E2D, for example, comes out as E4 B8 AD.
      buffer[used++] = static_cast<char>(0xE0 | code >> 12);
      buffer[used++] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
      buffer[used++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    p += GbkTables::Length(answer);
  }
  if (used > 0) as_is(buffer, used);
  return p;
}

const char* Utf8AsGbk(GbkTables* gbk, const char* p, const char* end,
                      std::string* out, size_t* used) {
  const size_t left = static_cast<size_t>(end - p);
  // Room for the whole rest of the input plus 16; base is taken after this and nothing resizes
  // later, so o stays valid.
  if (out->size() - *used < left) out->resize(*used + left + 16);
  char* const base = &(*out)[0];
  char* o = base + *used;
  while (p < end) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) {
      const char* const run_end = AsciiRunEnd(p, end);
      std::memcpy(o, p, static_cast<size_t>(run_end - p));
      o += run_end - p;
      p = run_end;
      continue;
    }
    char32_t code;
    const size_t length =
        WellFormedUtf8(reinterpret_cast<const unsigned char*>(p),
                       static_cast<size_t>(end - p), &code);
    // Zero means the UTF-8 is not well formed here; the caller decides what to do from p.
    if (length == 0) break;
    const uint32_t answer = gbk->Write(code);
    if (answer == GbkTables::kAskIconv) break;
    if (answer == GbkTables::kRefused) {
      *o++ = '?';
    } else {
      const uint32_t value = GbkTables::Value(answer);
      // A one-byte answer also writes o[1], which the next character overwrites; it is within
      // room, since that character took at least two bytes in UTF-8.
      o[0] = static_cast<char>(value & 0xFF);
      o[1] = static_cast<char>(value >> 8);
      o += GbkTables::Length(answer);
    }
    p += length;
  }
  *used = static_cast<size_t>(o - base);
  return p;
}

}  // namespace platform
}  // namespace comm
