/*
 * Formats each glog message and writes it to the day's file, the journal, or both. glog calls
 * send() once per message. For the file, send() builds the line with Line and passes it to
 * WriteToFile, which opens a new file under the mutex whenever the date-derived name changes. For
 * the journal, send() builds the standard fields and appends those a JournalFieldsOfThisThread
 * object has set on the calling thread. Those objects nest by saving the previous pointer.
 */
#include "common/logging/log_output.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/logging/journal.h"
#include "common/platform/log_output.h"

namespace comm {
namespace {

// A journal datagram has room for some hundred kilobytes; a longer message
// is cut rather than lost.
constexpr size_t kMaxJournalMessageBytes = 64 * 1024;

// The fields of this thread's innermost JournalFieldsOfThisThread; null when none is alive.
thread_local const std::vector<journal::Field>* current_fields = nullptr;

const char* SeverityLetter(google::LogSeverity severity) {
  switch (severity) {
    case google::GLOG_INFO:
      return "I";
    case google::GLOG_WARNING:
      return "W";
    case google::GLOG_ERROR:
      return "E";
    // FATAL and any severity beyond it map here.
    default:
      return "F";
  }
}

// The syslog priorities: info, warning, error, critical.
const char* Priority(google::LogSeverity severity) {
  switch (severity) {
    case google::GLOG_INFO:
      return "6";
    case google::GLOG_WARNING:
      return "4";
    case google::GLOG_ERROR:
      return "3";
    default:
      return "2";
  }
}

}  // namespace

LogOutput::LogOutput(std::string program, std::string directory,
                     std::string journal_socket)
    : program_(std::move(program)),
      user_(platform::UserName()),
      directory_(std::move(directory)),
      journalSocket_(std::move(journal_socket)) {}

std::string LogOutput::FileName(const std::string& program,
                                const std::string& user,
                                const google::LogMessageTime& time) {
  char day[40];
  // LogMessageTime counts years from 1900 and months from 0, so year 126, month 11, day 14 gives
  // "20261214".
  std::snprintf(day, sizeof(day), "%04d%02d%02d", time.year() + 1900,
                time.month() + 1, time.day());
  return program + "." + user + "." + day + ".log";
}

std::string LogOutput::Line(google::LogSeverity severity, const char* file,
                            int line, const google::LogMessageTime& time,
                            const std::string& message) {
  char head[160];
  std::snprintf(
      head, sizeof(head), "%04d-%02d-%02d %02d:%02d:%02d.%06d %s %lld %lld ",
      time.year() + 1900, time.month() + 1, time.day(), time.hour(), time.min(),
      time.sec(), static_cast<int>(time.usec()), SeverityLetter(severity),
      platform::ProcessNumber(), platform::ThreadNumber());
  std::string text = head;
  text += file;
  text += ':';
  text += std::to_string(line);
  text += "] ";
  text += message;
  text += '\n';
  return text;
}

void LogOutput::send(google::LogSeverity severity,
                     const char* /*full_filename*/, const char* base_filename,
                     int line, const google::LogMessageTime& time,
                     const char* message, size_t message_len) {
  // glog holds its own lock here: nothing below may log.
  const std::string text(message, message_len);
  if (!directory_.empty()) {
    WriteToFile(time, Line(severity, base_filename, line, time, text));
  }
  if (!journalSocket_.empty()) {
    // Only MESSAGE is cut to kMaxJournalMessageBytes; the file line above keeps the whole text.
    std::vector<journal::Field> fields = {
        {"MESSAGE", text.substr(0, kMaxJournalMessageBytes)},
        {"PRIORITY", Priority(severity)},
        {"SYSLOG_IDENTIFIER", program_},
        {"SYSLOG_PID", std::to_string(platform::ProcessNumber())},
        {"TID", std::to_string(platform::ThreadNumber())},
        {"CODE_FILE", base_filename},
        {"CODE_LINE", std::to_string(line)},
    };
    // The thread's fields come after the standard ones, in their own order.
    if (current_fields != nullptr) {
      fields.insert(fields.end(), current_fields->begin(),
                    current_fields->end());
    }
    // The result is not checked: an entry the journal refuses is dropped, and the file copy is
    // unaffected.
    journal::Send(journalSocket_, fields);
  }
}

void LogOutput::WriteToFile(const google::LogMessageTime& time,
                            const std::string& text) {
  // The name is derived before taking the lock, so the lock only covers the comparison, the open
  // and the append.
  const std::string name = FileName(program_, user_, time);
  std::lock_guard<std::mutex> hold(lock_);
  if (name != fileName_) {
    // A new day, or the first line: the file of the day. One that cannot be
    // opened is said once on standard error, where every line goes too.
    fileName_ = name;
    std::string reason;
    if (!file_.Open(directory_ + name, &reason)) {
      std::fprintf(stderr, "log file %s%s cannot be written: %s\n",
                   directory_.c_str(), name.c_str(), reason.c_str());
    }
  }
  file_.Append(text);
}

JournalFieldsOfThisThread::JournalFieldsOfThisThread(
    const std::vector<journal::Field>& fields)
    : outer_(current_fields) {
  // The constructor saves the outer pointer and the destructor restores it. Objects must therefore
  // end in reverse order of creation on the thread that made them.
  current_fields = &fields;
}

JournalFieldsOfThisThread::~JournalFieldsOfThisThread() {
  current_fields = outer_;
}

}  // namespace comm
