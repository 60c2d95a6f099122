/*
 * Converts text between UTF-8 and UTF-16, turns system error codes into text, and builds a command
 * line from arguments. Widen and Narrow make one conversion call to measure the output and a
 * second to fill it. SystemErrorText passes the system's message through Narrow, and
 * QuotedCommandLine quotes each argument with the run-time's backslash rules.
 */
#include "common/platform/windows/wide_win.h"

#include <climits>

namespace comm {
namespace platform {
namespace {

// One argument as the C run-time's parser reads it back: quotes around
// anything with blanks or quotes, a quote preceded by a backslash, and
// backslashes doubled only where a quote follows them.
void AppendQuoted(const std::wstring& argument, std::wstring* line) {
  // An empty argument is quoted, or it would vanish from the line.
  if (!argument.empty() &&
      argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line->append(argument);
    return;
  }
  line->push_back(L'"');
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // For example, a\"b becomes a\\\"b inside the quotes: two backslashes stand for the one, and
      // a third escapes the quote.
      line->append(backslashes * 2 + 1, L'\\');
    } else {
      line->append(backslashes, L'\\');
    }
    backslashes = 0;
    line->push_back(c);
  }
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

}  // namespace

std::wstring Widen(const std::string& utf8) {
  std::wstring wide;
  // The conversion call takes an int length, so a longer input gives an empty result, as an empty
  // input does.
  if (utf8.empty() || utf8.size() > INT_MAX) return wide;
  const int length = static_cast<int>(utf8.size());
  const int count =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (count <= 0) return wide;
  wide.resize(static_cast<size_t>(count));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, &wide[0], count);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  std::string utf8;
  if (wide.empty() || wide.size() > INT_MAX) return utf8;
  const int length = static_cast<int>(wide.size());
  const int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length,
                                        nullptr, 0, nullptr, nullptr);
  if (count <= 0) return utf8;
  utf8.resize(static_cast<size_t>(count));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &utf8[0], count, nullptr,
                      nullptr);
  return utf8;
}

std::string SystemErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result;
  if (length > 0 && text != nullptr) {
    result = Narrow(std::wstring(text, length));
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                               result.back() == ' ' || result.back() == '.')) {
      result.pop_back();
    }
  }
  if (text != nullptr) LocalFree(text);
  // With no system text, the code is reported by its number, so the result is never empty.
  if (result.empty()) result = "error " + std::to_string(error);
  return result;
}

std::wstring QuotedCommandLine(const std::vector<std::wstring>& argv) {
  std::wstring line;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line.push_back(L' ');
    AppendQuoted(argv[i], &line);
  }
  return line;
}

}  // namespace platform
}  // namespace comm
