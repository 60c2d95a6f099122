#ifndef COMMON_PLATFORM_HELPER_PROCESS_H_
#define COMMON_PLATFORM_HELPER_PROCESS_H_

#include <memory>
#include <string>
#include <vector>

namespace comm {
namespace platform {

// One end of a connected local stream socket: what a library and the helper
// program that serves it talk over. Writing to an end whose peer has gone
// fails with a text and never raises SIGPIPE in the host. Move-only; one
// reader and one writer at a time (the owner serialises).
class ByteChannel {
 public:
  ByteChannel();
  ~ByteChannel();
  ByteChannel(ByteChannel&& other) noexcept;
  ByteChannel& operator=(ByteChannel&& other) noexcept;
  ByteChannel(const ByteChannel&) = delete;
  ByteChannel& operator=(const ByteChannel&) = delete;

  // Takes over `descriptor` (the helper's end, given to it by its parent).
  static ByteChannel Adopt(int descriptor);
  // A connected pair, both ends close-on-exec. False with `error` set when
  // the system has no room for one.
  static bool Pair(ByteChannel* first, ByteChannel* second, std::string* error);

  bool is_open() const;
  // For a caller's event loop that waits for the channel to become
  // readable; -1 when closed.
  int descriptor() const;

  // Writes all of `bytes`, waiting while the peer catches up. False, with
  // `error` set, when the peer has gone or the channel is closed.
  bool Write(const std::string& bytes, std::string* error);

  enum class ReadResult {
    kData,      // `bytes` holds exactly the size asked for
    kEnd,       // the peer closed its end (or died) before that
    kTimedOut,  // nothing more within the time limit
    kError,     // the channel failed; `error` says how
  };
  // Reads exactly `size` bytes into `bytes`. `timeout_ms` limits each wait
  // for more bytes; negative waits as long as it takes. What was read of an
  // incomplete piece is lost on kEnd, kTimedOut and kError.
  ReadResult Read(size_t size, std::string* bytes, int timeout_ms,
                  std::string* error);

  // True when a read would not block now: bytes, the peer's end or an error
  // are waiting. Waits up to `timeout_ms` (negative: as long as it takes).
  bool WaitReadable(int timeout_ms);

  void Close();

 private:
  explicit ByteChannel(int descriptor);
  int descriptor_ = -1;
};

// A program of ours that serves this process for as long as both live: it
// gets one end of a socket pair as descriptor 3 and nothing else of the
// host's (no other descriptor, default signal actions, an empty signal
// mask, standard input and output on /dev/null, the host's standard error).
// The host's own signal actions, locale and threads are never touched. The
// helper ends by itself when it reads the end of the channel, which happens
// when this object stops it or the host process ends. Linux only: Windows
// shows its dialogs in-process. Owned by whoever starts it; one thread at a
// time.
class HelperProcess {
 public:
  HelperProcess();
  // Stop() with a short grace period.
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // The descriptor number the helper finds its end of the channel under.
  static constexpr int kChannelDescriptor = 3;

  // Starts `argv` (argv[0] an absolute path to an executable file). False,
  // with `error` set, when nothing could be started; a helper already
  // running is stopped first.
  bool Start(const std::vector<std::string>& argv, std::string* error);
  bool running() const;
  int pid() const;
  ByteChannel* channel() { return &channel_; }

  // Closes this end of the channel, gives the helper `grace_ms` to end by
  // itself and kills it after that; it is always reaped. Returns how it
  // ended ("exit status 0", "killed by signal 6 (Aborted)"), empty when
  // nothing was running. A host that lets the system reap its children
  // (SIGCHLD ignored) cannot learn the status: "ended".
  std::string Stop(int grace_ms);

 private:
  ByteChannel channel_;
  int pid_ = -1;
};

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_HELPER_PROCESS_H_
