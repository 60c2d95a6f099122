#include "cli/runner.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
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

// The buffers of one call: the inputs as the library gets them, the outputs
// with their guards, and the outputs that are printed when the call succeeds.
struct Call {
  Call(std::vector<std::vector<char>> inputs, size_t size, int result_size)
      : in(std::move(inputs)),
        size(size),
        error(size),
        first(size),
        second(size),
        third(size),
        ignored(size),
        result(static_cast<size_t>(std::max(result_size, 0))),
        result_size(result_size) {}

  char* input(size_t i) { return in[i].data(); }
  void Print(const char* label, OutputBuffer* buffer) {
    outputs.push_back({label, buffer});
  }
  bool GuardsIntact() const {
    for (const OutputBuffer* buffer :
         {&error, &first, &second, &third, &ignored, &result}) {
      if (!buffer->GuardIntact()) return false;
    }
    return true;
  }

  std::vector<std::vector<char>> in;
  size_t size;
  OutputBuffer error;
  OutputBuffer first;
  OutputBuffer second;
  OutputBuffer third;
  OutputBuffer ignored;
  OutputBuffer result;
  int result_size;
  std::vector<Output> outputs;
  // Set when the library wrote past a buffer the call keeps to itself.
  std::string fault;
};

// How one export is called. Returns false when the library does not export
// it; otherwise sets `*code`.
using Caller = bool (*)(const Exports& e, Call& c, int* code);

// business_handle and settle_handle, which take the same arguments.
bool CallHandle(Exports::BusinessHandle handle, Call& c, int* code) {
  if (handle == nullptr) return false;
  *code = handle(c.input(0), c.result_size, c.result.data(), c.error.data());
  c.Print("result", &c.result);
  return true;
}

// Each export by its name, in the order of the header.
const std::map<std::string, Caller>& Callers() {
  static const std::map<std::string, Caller> callers{
      {"authorization",
       [](const Exports& e, Call& c, int* code) {
         if (e.authorization == nullptr) return false;
         *code = e.authorization(c.input(0), c.input(1), c.error.data());
         return true;
       }},
      {"business_handle",
       [](const Exports& e, Call& c, int* code) {
         return CallHandle(e.business_handle, c, code);
       }},
      {"settle_handle",
       [](const Exports& e, Call& c, int* code) {
         return CallHandle(e.settle_handle, c, code);
       }},
      {"authenticate",
       [](const Exports& e, Call& c, int* code) {
         if (e.authenticate == nullptr) return false;
         *code = e.authenticate(c.first.data(), c.second.data(),
                                c.third.data(), c.error.data());
         return true;
       }},
      {"read_cardnum",
       [](const Exports& e, Call& c, int* code) {
         if (e.read_cardnum == nullptr) return false;
         *code = e.read_cardnum(c.first.data(), c.error.data());
         c.Print("card number", &c.first);
         return true;
       }},
      {"read_cardnum_and_name",
       [](const Exports& e, Call& c, int* code) {
         if (e.read_cardnum_and_name == nullptr) return false;
         *code = e.read_cardnum_and_name(c.first.data(), c.second.data(),
                                         c.error.data());
         c.Print("card number", &c.first);
         c.Print("name", &c.second);
         return true;
       }},
      {"get_login_state",
       [](const Exports& e, Call& c, int* code) {
         if (e.get_login_state == nullptr) return false;
         *code = e.get_login_state(c.first.data(), c.ignored.data());
         c.Print("state", &c.first);
         return true;
       }},
      {"get_funid_list",
       [](const Exports& e, Call& c, int* code) {
         if (e.get_funid_list == nullptr) return false;
         *code = e.get_funid_list(c.input(0), c.input(1), c.first.data(),
                                  c.error.data());
         c.Print("functions", &c.first);
         return true;
       }},
      {"auth_by_org_and_user",
       [](const Exports& e, Call& c, int* code) {
         if (e.auth_by_org_and_user == nullptr) return false;
         *code = e.auth_by_org_and_user(c.input(0), c.input(1), c.input(2),
                                        c.input(3), c.error.data());
         return true;
       }},
      {"auth_and_get_authcode",
       [](const Exports& e, Call& c, int* code) {
         if (e.auth_and_get_authcode == nullptr) return false;
         // Five buffers for the five ignored arguments: whatever the library
         // does with them, it gets memory it may write.
         OutputBuffer fourth(c.size);
         OutputBuffer fifth(c.size);
         *code = e.auth_and_get_authcode(c.first.data(), c.second.data(),
                                         c.third.data(), fourth.data(),
                                         fifth.data(), c.error.data());
         if (!fourth.GuardIntact() || !fifth.GuardIntact()) {
           c.fault = "the library wrote past a " + std::to_string(c.size) +
                     "-byte buffer";
         }
         return true;
       }},
      {"authorization_by_pwd",
       [](const Exports& e, Call& c, int* code) {
         if (e.authorization_by_pwd == nullptr) return false;
         *code = e.authorization_by_pwd(c.input(0), c.input(1), c.error.data());
         return true;
       }},
      {"cardno_exist",
       [](const Exports& e, Call& c, int* code) {
         if (e.cardno_exist == nullptr) return false;
         *code = e.cardno_exist(c.input(0), c.first.data(), c.error.data());
         c.Print("exists", &c.first);
         return true;
       }},
      {"ec_decode",
       [](const Exports& e, Call& c, int* code) {
         if (e.ec_decode == nullptr) return false;
         // The decoded request is the request plus the identity the service
         // returned; the header asks for that much room.
         const size_t room = c.in[0].size() + 4096;
         OutputBuffer& decoded = room > c.size ? c.result : c.first;
         if (&decoded == &c.result) c.result.Resize(room);
         *code = e.ec_decode(c.input(0), decoded.data(), c.error.data());
         c.Print("request", &decoded);
         return true;
       }},
  };
  return callers;
}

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

  const auto caller = Callers().find(step.name);
  if (caller == Callers().end()) {
    out << head << ": unknown export\n";
    return false;
  }
  Call call(std::move(in), options_.buffer_size, options_.result_size);
  int code = -1;
  if (!caller->second(*exports_, call, &code)) {
    out << head << ": the library does not export it\n";
    return false;
  }
  if (!call.fault.empty()) {
    out << head << " returned " << code << "\n    fault: " << call.fault
        << "\n";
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
  if (!call.GuardsIntact()) {
    out << "    fault: the library wrote past the end of an output buffer\n";
    return false;
  }
  if (code == 0) {
    for (const Output& output : call.outputs) {
      out << "    " << output.label << ": " << printable(output.buffer->Text())
          << "\n";
    }
  } else {
    out << "    error: " << printable(call.error.Text()) << "\n";
  }
  out.flush();
  return code == 0;
}

}  // namespace cli
}  // namespace varno
