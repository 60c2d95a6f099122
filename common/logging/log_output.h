#ifndef COMMON_LOGGING_LOG_OUTPUT_H_
#define COMMON_LOGGING_LOG_OUTPUT_H_

#include <glog/logging.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/logging/journal.h"
#include "common/platform/log_output.h"

namespace comm {

// Where the lines of this module's program go once logging is set up: a
// file per program, user and day in `directory` (when not empty), and the
// system journal at `journal_socket` (when not empty). Processes of one
// user share the day's file; each line goes in with one write, so lines of
// several processes never interleave. Any thread.
class LogOutput : public google::LogSink {
 public:
  LogOutput(std::string program, std::string directory,
            std::string journal_socket);

  void send(google::LogSeverity severity, const char* full_filename,
            const char* base_filename, int line,
            const google::LogMessageTime& time, const char* message,
            size_t message_len) override;

  // "<program>.<user>.<yyyymmdd>.log".
  static std::string FileName(const std::string& program,
                              const std::string& user,
                              const google::LogMessageTime& time);
  // "2026-12-14 10:41:27.123456 I 4711 4712 file.cc:42] message\n".
  static std::string Line(google::LogSeverity severity, const char* file,
                          int line, const google::LogMessageTime& time,
                          const std::string& message);

 private:
  void WriteToFile(const google::LogMessageTime& time, const std::string& text);

  const std::string program_;
  const std::string user_;
  const std::string directory_;
  const std::string journalSocket_;
  std::mutex lock_;
  platform::LogFile file_;  // guarded by lock_
  std::string fileName_;    // of the open file, or of the last that failed
};

// Journal fields added to the next message this thread logs, for as long as
// the object lives: the journal gets them beside MESSAGE, the files only
// the message.
class JournalFieldsOfThisThread {
 public:
  explicit JournalFieldsOfThisThread(const std::vector<journal::Field>& fields);
  ~JournalFieldsOfThisThread();
  JournalFieldsOfThisThread(const JournalFieldsOfThisThread&) = delete;
  JournalFieldsOfThisThread& operator=(const JournalFieldsOfThisThread&) =
      delete;

 private:
  const std::vector<journal::Field>* outer_;
};

}  // namespace comm

#endif  // COMMON_LOGGING_LOG_OUTPUT_H_
