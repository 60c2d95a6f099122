// Throughput of the codecs beside the library code they stand in for, on
// 1 MiB each. Prints one `figure` line per comparison as ours/theirs: above
// 1 means ours is faster.
//
// The code-page conversion is measured with the process locale set to GBK,
// the code page of the target workstations; the program sets LC_ALL before
// the locale is first read, so run it as it is (zh_CN.GBK must be installed).
//
// The bare iconv loop is the baseline the conversion is held to, which is why
// this program, unlike the product, calls iconv itself.

#include <iconv.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "common/codec/crypto.h"
#include "common/codec/text.h"
#include "common/platform/codepage.h"

namespace {

constexpr size_t kSize = 1 << 20;
constexpr int kRounds = 40;

struct Best {
  double ours = 1e9;
  double theirs = 1e9;
};

// Processor time rather than wall time: the machines this runs on are often
// busy with builds, and waiting for a processor is not the codec's cost.
template <typename Work>
double Seconds(Work& work) {
  const std::clock_t start = std::clock();
  work();
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// Best times of `kRounds` runs of each, taken in turn so that whatever else
// the machine does disturbs both alike.
template <typename Ours, typename Theirs>
Best Compare(Ours ours, Theirs theirs) {
  Best best;
  for (int round = 0; round < kRounds; ++round) {
    best.ours = std::min(best.ours, Seconds(ours));
    best.theirs = std::min(best.theirs, Seconds(theirs));
  }
  return best;
}

// Keeps the compiler from dropping a result it can see is unused.
size_t g_sink = 0;

void Report(const char* name, const char* ours_label, const char* theirs_label,
            Best best) {
  const double ours = best.ours;
  const double theirs = best.theirs;
  std::printf("%-28s %8.1f MiB/s   %-24s %8.1f MiB/s\n", ours_label,
              kSize / ours / (1 << 20), theirs_label,
              kSize / theirs / (1 << 20));
  std::printf("figure %s %.2f\n", name, theirs / ours);
}

std::string RandomBytes() {
  std::mt19937 random(42);
  std::string bytes(kSize, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Chinese text as a HIS sends it: GB2312 characters with ASCII digits,
// punctuation and spaces between them.
std::string GbkText() {
  std::mt19937 random(7);
  std::string text;
  text.reserve(kSize + 8);
  while (text.size() < kSize) {
    if (random() % 5 == 0) {
      text += static_cast<char>(' ' + random() % 95);
    } else {
      // Rows B0 to F6 of GB2312 are full; row D7 ends at F9.
      const unsigned lead = 0xB0 + random() % (0xF6 - 0xB0 + 1);
      const unsigned last = lead == 0xD7 ? 0xF9 : 0xFE;
      text += static_cast<char>(lead);
      text += static_cast<char>(0xA1 + random() % (last - 0xA1 + 1));
    }
  }
  text.resize(kSize - (static_cast<unsigned char>(text[kSize - 1]) >= 0xB0));
  return text;
}

// Each timed run builds its result and lets it go, on both sides, so that
// both pay the same for memory and neither inherits the other's.
void BenchBase64() {
  const std::string bytes = RandomBytes();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  auto openssl_encode = [&] {
    std::vector<unsigned char> out(kSize / 3 * 4 + 8);
    out.resize(EVP_EncodeBlock(out.data(), in, static_cast<int>(kSize)));
    return out;
  };
  Report("base64_encode_vs_openssl", "Base64Encode (line breaks)",
         "EVP_EncodeBlock",
         Compare(
             [&] {
               g_sink += comm::Base64Encode(bytes.data(), bytes.size()).size();
             },
             [&] { g_sink += openssl_encode().size(); }));

  // Ours reads its own output, line breaks and all; OpenSSL's block decoder
  // takes no line breaks, so it gets the same data without them.
  const std::string text = comm::Base64Encode(bytes.data(), bytes.size());
  const std::vector<unsigned char> plain_text = openssl_encode();
  Report("base64_decode_vs_openssl", "Base64Decode (line breaks)",
         "EVP_DecodeBlock",
         Compare([&] { g_sink += comm::Base64Decode(text).size(); },
                 [&] {
                   std::vector<unsigned char> out(kSize + 8);
                   g_sink +=
                       EVP_DecodeBlock(out.data(), plain_text.data(),
                                       static_cast<int>(plain_text.size()));
                 }));
  if (comm::Base64Decode(text) != bytes) {
    std::printf("error: base64 round trip differs\n");
  }
}

// The baseline: one descriptor opened beforehand, one iconv call over the
// whole text into a buffer of the size ours starts with.
class BareIconv {
 public:
  BareIconv() : cd_(iconv_open("UTF-8", "GBK")) {}
  BareIconv(const BareIconv&) = delete;
  BareIconv& operator=(const BareIconv&) = delete;
  ~BareIconv() {
    if (valid()) iconv_close(cd_);
  }
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::string Convert(const std::string& gbk) {
    std::string out(gbk.size() * 3 / 2 + 8, '\0');
    char* in_ptr = const_cast<char*>(gbk.data());
    size_t in_left = gbk.size();
    char* out_ptr = &out[0];
    size_t out_left = out.size();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (in_left > 0 && iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) ==
                              static_cast<size_t>(-1)) {
      ++in_ptr;  // the text is valid GBK; this only guards the loop
      --in_left;
    }
    out.resize(out.size() - out_left);
    return out;
  }

 private:
  iconv_t cd_;
};

void BenchAnsiToUtf8() {
  if (comm::platform::HisCharset() != "GBK") {
    std::printf(
        "error: locale charset is %s, not GBK; is zh_CN.GBK installed?\n",
        comm::platform::HisCharset().c_str());
    return;
  }
  BareIconv bare;
  if (!bare.valid()) {
    std::printf("error: iconv cannot convert GBK\n");
    return;
  }
  const std::string gbk = GbkText();
  Report("ansi_to_utf8_vs_iconv", "AnsiToUtf8 (GBK locale)", "iconv GBK->UTF-8",
         Compare([&] { g_sink += comm::AnsiToUtf8(gbk).size(); },
                 [&] { g_sink += bare.Convert(gbk).size(); }));
  if (comm::AnsiToUtf8(gbk) != bare.Convert(gbk)) {
    std::printf("error: AnsiToUtf8 differs from iconv\n");
  }
}

}  // namespace

int main() {
  // Before anything reads the locale, which happens once per process.
  setenv("LC_ALL", "zh_CN.GBK", 1);
  BenchBase64();
  BenchAnsiToUtf8();
  return g_sink == 0 ? 1 : 0;
}
