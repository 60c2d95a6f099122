// The system journal's native protocol, through a stand-in: the test binds a
// datagram socket, points the probe at it with VARNO_JOURNAL_SOCKET and reads
// back every entry. Where journalctl and a running journal exist, one entry
// also goes the whole way to the real journal and back.

#include "common/logging/journal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/platform/process.h"
#include "tests/common/logging/probe_run.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using Entry = std::map<std::string, std::string>;

// The reverse of journal::Encode; a field that breaks the form ends the
// entry with "BROKEN" set.
Entry Decode(const std::string& datagram) {
  Entry entry;
  size_t at = 0;
  while (at < datagram.size()) {
    const size_t end = datagram.find('\n', at);
    if (end == std::string::npos) break;
    const std::string head = datagram.substr(at, end - at);
    const size_t equals = head.find('=');
    if (equals != std::string::npos) {
      entry[head.substr(0, equals)] = head.substr(equals + 1);
      at = end + 1;
      continue;
    }
    if (end + 9 > datagram.size()) break;
    unsigned long long size = 0;
    for (int byte = 7; byte >= 0; --byte) {
      size = (size << 8) | static_cast<unsigned char>(datagram[end + 1 + byte]);
    }
    const size_t value = end + 9;
    if (value + size + 1 > datagram.size() || datagram[value + size] != '\n') {
      entry["BROKEN"] = head;
      return entry;
    }
    entry[head] = datagram.substr(value, size);
    at = value + size + 1;
  }
  if (at != datagram.size()) entry["BROKEN"] = "trailing bytes";
  return entry;
}

// A datagram socket bound at a path, standing in for the journal's.
class JournalStandIn {
 public:
  explicit JournalStandIn(const fs::path& path) : path_(path.string()) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<struct sockaddr*>(&address),
                              sizeof(address)) == 0;
  }
  ~JournalStandIn() {
    if (fd_ >= 0) close(fd_);
  }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }

  // Every entry that arrived (the probe has ended by then).
  std::vector<Entry> Entries() {
    std::vector<Entry> entries;
    std::vector<char> buffer(1 << 20);
    struct pollfd ready = {fd_, POLLIN, 0};
    while (poll(&ready, 1, 0) > 0) {
      const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
      if (got <= 0) break;
      entries.push_back(Decode(std::string(buffer.data(), got)));
    }
    return entries;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

const Entry* WithMessage(const std::vector<Entry>& entries,
                         const std::string& message) {
  for (const Entry& entry : entries) {
    auto found = entry.find("MESSAGE");
    if (found != entry.end() && found->second == message) return &entry;
  }
  return nullptr;
}

TEST(Journal, EncodesValuesWithAndWithoutLineFeeds) {
  const std::string encoded = comm::journal::Encode(
      {{"MESSAGE", "one\ntwo"}, {"PRIORITY", "6"}, {"EMPTY", ""}});
  EXPECT_EQ(encoded, std::string("MESSAGE\n\x07\0\0\0\0\0\0\0one\ntwo\n", 24) +
                         "PRIORITY=6\nEMPTY=\n");
  const Entry decoded = Decode(encoded);
  EXPECT_EQ(decoded.at("MESSAGE"), "one\ntwo");
  EXPECT_EQ(decoded.at("PRIORITY"), "6");
  EXPECT_EQ(decoded.count("BROKEN"), 0u);
}

// log_target chooses the outputs; the journal gets each message with its
// priority, the program's name and where it was logged, and a call line
// with its values as fields of their own.
TEST(Journal, LogTargetSendsEntriesToTheJournal) {
  struct Case {
    const char* target;
    bool journal;
    bool files;
  };
  const Case cases[] = {
      {"journald", true, false},
      {"files,journald", true, true},
      {"files", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    varno_test::TempDirectory directory("journal");
    ASSERT_FALSE(directory.path().empty());
    JournalStandIn journal(directory.path() / "journal.socket");
    ASSERT_TRUE(journal.bound());
    const fs::path logs = directory.path() / "logs";
    const fs::path probe = varno_test::PlaceProbe(
        directory.path(), "{\"log_dir\": \"" + logs.string() +
                              "\", \"log_target\": \"" + c.target + "\"}");
    varno_test::RunProbe(probe, {"VARNO_JOURNAL_SOCKET=" + journal.path()});

    EXPECT_EQ(!varno_test::ProbeFiles(logs).empty(), c.files);
    const std::vector<Entry> entries = journal.Entries();
    if (!c.journal) {
      EXPECT_TRUE(entries.empty());
      continue;
    }
    for (const Entry& entry : entries) {
      EXPECT_EQ(entry.count("BROKEN"), 0u);
      EXPECT_EQ(entry.at("SYSLOG_IDENTIFIER"), "logging_probe");
    }
    const Entry* after = WithMessage(entries, "probe: after the set-up");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->at("PRIORITY"), "6");
    EXPECT_EQ(after->at("CODE_FILE"), "logging_probe.cc");
    EXPECT_FALSE(after->at("CODE_LINE").empty());
    EXPECT_FALSE(after->at("SYSLOG_PID").empty());
    EXPECT_NE(WithMessage(entries,
                          "(before logging was set up) probe: before the "
                          "set-up"),
              nullptr);

    const Entry* call = nullptr;
    for (const Entry& entry : entries) {
      if (entry.count("VARNO_EXPORT") != 0) call = &entry;
    }
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->at("VARNO_EXPORT"), "probe_export");
    EXPECT_EQ(call->at("VARNO_FUNID"), "F01.02");
    EXPECT_EQ(call->at("VARNO_ADDRESS"), "http://127.0.0.1:1/");
    EXPECT_EQ(call->at("VARNO_HTTP_STATUS"), "200");
    EXPECT_EQ(call->at("VARNO_EXCHANGES"), "2");
    EXPECT_EQ(call->at("VARNO_OUTCOME"), "ok");
    EXPECT_FALSE(call->at("VARNO_DURATION_MS").empty());
    EXPECT_EQ(call->at("MESSAGE").rfind("call probe_export funid=F01.02 "
                                        "address=http://127.0.0.1:1/ http=200 "
                                        "exchanges=2 ms=",
                                        0),
              0u)
        << call->at("MESSAGE");
    // The other entries carry no call fields.
    EXPECT_EQ(after->count("VARNO_EXPORT"), 0u);
  }
}

// Asked for the journal alone where there is none, the lines go to files
// rather than nowhere, and the log says why.
TEST(Journal, NoJournalMeansFiles) {
  varno_test::TempDirectory directory("journal");
  ASSERT_FALSE(directory.path().empty());
  const fs::path logs = directory.path() / "logs";
  const fs::path probe = varno_test::PlaceProbe(
      directory.path(),
      "{\"log_dir\": \"" + logs.string() + "\", \"log_target\": \"journald\"}");
  const std::string missing = (directory.path() / "no.socket").string();
  varno_test::RunProbe(probe, {"VARNO_JOURNAL_SOCKET=" + missing});
  const std::vector<std::string> files = varno_test::ProbeFiles(logs);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(varno_test::ReadText(logs / files[0])
                .find("log_target \"journald\": no journal at " + missing +
                      "; logging to files"),
            std::string::npos);
}

// The real journal, where one runs: the entry comes back through journalctl
// with its fields.
TEST(Journal, RealJournalWhereOneRuns) {
  if (!fs::exists("/run/systemd/journal/socket") ||
      !fs::exists("/usr/bin/journalctl")) {
    GTEST_SKIP() << "no system journal here; the stand-in tests cover the "
                    "protocol";
  }
  const std::string marker = "varno journal test " + std::to_string(getpid());
  ASSERT_TRUE(comm::journal::Send(comm::journal::SocketPath(),
                                  {{"MESSAGE", marker},
                                   {"PRIORITY", "6"},
                                   {"SYSLOG_IDENTIFIER", "varno_journal_test"},
                                   {"VARNO_EXPORT", "test_export"}}));
  comm::platform::ProcessLimits limits;
  limits.timeout_ms = 20000;
  limits.max_output = 1 << 20;
  comm::platform::ProcessResult result;
  std::string error;
  std::string output;
  for (int attempt = 0; attempt < 20; ++attempt) {
    ASSERT_TRUE(comm::platform::RunProcess(
        {"/usr/bin/journalctl", "--no-pager", "-o", "verbose",
         "SYSLOG_IDENTIFIER=varno_journal_test", "MESSAGE=" + marker},
        limits, &result, &error))
        << error;
    output = result.output;
    if (output.find("VARNO_EXPORT=test_export") != std::string::npos) break;
    usleep(200 * 1000);
  }
  EXPECT_NE(output.find("VARNO_EXPORT=test_export"), std::string::npos)
      << output;
}

}  // namespace
