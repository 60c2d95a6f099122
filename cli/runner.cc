#include "cli/runner.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/codec/text.h"

namespace varno {
namespace cli {
namespace {

// Bytes after each output buffer that the library must never touch. The
// library writes most outputs without knowing their size; a damaged guard
// shows that it wrote past what a HIS would have given it.
constexpr size_t kGuardSize = 64;
constexpr unsigned char kGuardByte = 0xA5;

class OutputBuffer {
 public:
  explicit OutputBuffer(size_t size) { Resize(size); }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  char* data() { return bytes_.data(); }

  // Fresh, empty buffer of `size` bytes.
  void Resize(size_t size) {
    size_ = size;
    bytes_.assign(size + kGuardSize, '\0');
    std::fill(bytes_.begin() + size_, bytes_.end(),
              static_cast<char>(kGuardByte));
  }

  bool GuardIntact() const {
    return std::all_of(bytes_.begin() + size_, bytes_.end(), [](char c) {
      return static_cast<unsigned char>(c) == kGuardByte;
    });
  }
  // The text up to its NUL, never beyond the buffer.
  std::string Text() const {
    const char* begin = bytes_.data();
    const void* nul = std::memchr(begin, '\0', size_);
    size_t length =
        nul == nullptr ? size_ : static_cast<const char*>(nul) - begin;
    return std::string(begin, length);
  }

 private:
  size_t size_ = 0;
  std::vector<char> bytes_;
};

// A NUL-terminated, writable copy of an input: the exports take char*.
std::vector<char> InputBytes(const std::string& text) {
  std::vector<char> bytes(text.begin(), text.end());
  bytes.push_back('\0');
  return bytes;
}

struct Output {
  const char* label;
  OutputBuffer* buffer;
};

}  // namespace

Runner::Runner(const Exports* exports, const RunOptions& options,
               std::ostream* out)
    : exports_(exports), options_(options), out_(out) {}

int Runner::Run(const std::vector<Step>& steps) {
  int failed = 0;
  int number = 0;
  for (const Step& step : steps) {
    if (!RunStep(step, ++number)) {
      ++failed;
      if (!options_.keep_going) break;
    }
  }
  return failed;
}

bool Runner::RunStep(const Step& step, int number) {
  std::ostream& out = *out_;
  const std::string head = "[" + std::to_string(number) + "] " + step.name;

  std::vector<std::vector<char>> in;
  for (size_t i = 0; i < step.args.size(); ++i) {
    std::string text = step.args[i];
    if (options_.convert) {
      try {
        text = comm::Utf8ToAnsi(text);
      } catch (const comm::ConversionError&) {
        out << head << ": input " << i + 1
            << " is not valid UTF-8; not called (use --no-convert to pass "
               "bytes unchanged)\n";
        return false;
      }
    }
    in.push_back(InputBytes(text));
  }
  auto input = [&in](size_t i) { return in[i].data(); };

  const size_t size = options_.buffer_size;
  OutputBuffer error(size);
  OutputBuffer first(size);
  OutputBuffer second(size);
  OutputBuffer third(size);
  OutputBuffer ignored(size);
  OutputBuffer result(static_cast<size_t>(std::max(options_.result_size, 0)));
  std::vector<Output> outputs;
  std::vector<OutputBuffer*> watched = {&error, &first,   &second,
                                        &third, &ignored, &result};

  const Exports& e = *exports_;
  const std::string& name = step.name;
  bool exported = true;
  int code = -1;
  if (name == "authorization") {
    if ((exported = e.authorization != nullptr)) {
      code = e.authorization(input(0), input(1), error.data());
    }
  } else if (name == "business_handle" || name == "settle_handle") {
    Exports::BusinessHandle call =
        name == "business_handle" ? e.business_handle : e.settle_handle;
    if ((exported = call != nullptr)) {
      code = call(input(0), options_.result_size, result.data(), error.data());
      outputs.push_back({"result", &result});
    }
  } else if (name == "authenticate") {
    if ((exported = e.authenticate != nullptr)) {
      code = e.authenticate(first.data(), second.data(), third.data(),
                            error.data());
    }
  } else if (name == "read_cardnum") {
    if ((exported = e.read_cardnum != nullptr)) {
      code = e.read_cardnum(first.data(), error.data());
      outputs.push_back({"card number", &first});
    }
  } else if (name == "read_cardnum_and_name") {
    if ((exported = e.read_cardnum_and_name != nullptr)) {
      code = e.read_cardnum_and_name(first.data(), second.data(), error.data());
      outputs.push_back({"card number", &first});
      outputs.push_back({"name", &second});
    }
  } else if (name == "get_login_state") {
    if ((exported = e.get_login_state != nullptr)) {
      code = e.get_login_state(first.data(), ignored.data());
      outputs.push_back({"state", &first});
    }
  } else if (name == "get_funid_list") {
    if ((exported = e.get_funid_list != nullptr)) {
      code = e.get_funid_list(input(0), input(1), first.data(), error.data());
      outputs.push_back({"functions", &first});
    }
  } else if (name == "auth_by_org_and_user") {
    if ((exported = e.auth_by_org_and_user != nullptr)) {
      code = e.auth_by_org_and_user(input(0), input(1), input(2), input(3),
                                    error.data());
    }
  } else if (name == "auth_and_get_authcode") {
    if ((exported = e.auth_and_get_authcode != nullptr)) {
      // Five buffers for the five ignored arguments: whatever the library
      // does with them, it gets memory it may write.
      OutputBuffer fourth(size);
      OutputBuffer fifth(size);
      code = e.auth_and_get_authcode(first.data(), second.data(), third.data(),
                                     fourth.data(), fifth.data(), error.data());
      if (!fourth.GuardIntact() || !fifth.GuardIntact()) {
        out << head << " returned " << code
            << "\n    fault: the library wrote past a " << size
            << "-byte buffer\n";
        return false;
      }
    }
  } else if (name == "authorization_by_pwd") {
    if ((exported = e.authorization_by_pwd != nullptr)) {
      code = e.authorization_by_pwd(input(0), input(1), error.data());
    }
  } else if (name == "cardno_exist") {
    if ((exported = e.cardno_exist != nullptr)) {
      code = e.cardno_exist(input(0), first.data(), error.data());
      outputs.push_back({"exists", &first});
    }
  } else if (name == "ec_decode") {
    if ((exported = e.ec_decode != nullptr)) {
      // The decoded request is the request plus the identity the service
      // returned; the header asks for that much room.
      OutputBuffer& decoded = in[0].size() + 4096 > size ? result : first;
      if (&decoded == &result) result.Resize(in[0].size() + 4096);
      code = e.ec_decode(input(0), decoded.data(), error.data());
      outputs.push_back({"request", &decoded});
    }
  } else {
    out << head << ": unknown export\n";
    return false;
  }
  if (!exported) {
    out << head << ": the library does not export it\n";
    return false;
  }

  auto printable = [this](std::string text) {
    if (options_.convert) text = comm::AnsiToUtf8(text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    return text;
  };
  out << head << " returned " << code << "\n";
  bool overrun = false;
  for (const OutputBuffer* buffer : watched) {
    if (!buffer->GuardIntact()) overrun = true;
  }
  if (overrun) {
    out << "    fault: the library wrote past the end of an output buffer\n";
    return false;
  }
  if (code == 0) {
    for (const Output& output : outputs) {
      out << "    " << output.label << ": " << printable(output.buffer->Text())
          << "\n";
    }
  } else {
    out << "    error: " << printable(error.Text()) << "\n";
  }
  out.flush();
  return code == 0;
}

}  // namespace cli
}  // namespace varno
