#ifndef COMMON_HTTP_HTTPCLIENTPROXY_H_
#define COMMON_HTTP_HTTPCLIENTPROXY_H_

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Json {
class Value;
}  // namespace Json

namespace comm {

// What one post learnt besides its reply: filled by every Post that is given
// one, whatever the outcome.
struct PostInfo {
  // The HTTP status of the answer; 0 when none came.
  long status = 0;
  // Whether any byte of the request left this machine, so that the service
  // may have acted on it even though the post failed.
  bool request_sent = false;

  // "<what> (HTTP <status>)": why a reply that came could not be read,
  // followed by ": " and the first bytes of `reply` when it has any, as they
  // may be shown to anyone: at most kShownReplyBytes of them, "..." when
  // there were more, control characters as blanks and bytes that are not
  // UTF-8 as "?", so the text converts to any code page the HIS may speak.
  std::string UnreadableReply(const std::string& what,
                              const std::string& reply = std::string()) const;

  static constexpr size_t kShownReplyBytes = 100;
};

// "bad conversion (the reply from <url> is not UTF-8)", the password of `url`
// hidden: a reply that had to be UTF-8 and was not.
std::string NotUtf8Reply(const std::string& url);

// Posts request texts to one fixed URL and returns the reply texts, as JSON
// or, when `xml` is set, wrapped in the SOAP-style envelope and read back
// into JSON. Each post has a libcurl easy handle of its own for its whole
// transfer: it takes an idle one or makes one, and gives it back when done,
// so posts from several threads run side by side and a slow answer to one
// never holds up another. A few idle handles are kept with their
// connections, so that posts one after the other reuse a connection. The
// handles of one proxy share their name look-ups, cookies and TLS sessions
// (never their connections, which libcurl cannot share between threads at
// work). Owned by whoever builds it (the servicer for the life of the
// library, a settlement handler for one call); Post may be called from any
// thread.
class HttpClientProxy {
 public:
  // Where and how the proxy posts, fixed for its life; the settings make
  // them where a program or library is put together.
  struct Options {
    Options() = default;
    Options(std::string address, bool xml_wire, long limit_seconds)
        : url(std::move(address)),
          xml(xml_wire),
          timeout_seconds(limit_seconds) {}

    std::string url;
    // The SOAP-style envelope instead of JSON.
    bool xml = false;
    // Limits one whole transfer; 0 means no limit, as for libcurl.
    long timeout_seconds = 0;
    // Replies longer than this fail as soon as the excess arrives; no cap
    // unless one is given.
    size_t max_reply_bytes = std::numeric_limits<size_t>::max();
    // Words added in brackets to every failure, for an address that is
    // empty: which setting should have given it, and in which file.
    std::string missing_address;
    // False: every post opens a connection of its own and closes it after
    // the answer, on a handle that no other post uses. libcurl sends a
    // request again by itself when a reused connection dies before any
    // answer byte; for a request that must never arrive twice (a
    // settlement) there must be no reused connection.
    bool reuse = true;
  };

  // Gets the last word on every request text and the first on every reply
  // text. Owned by the proxy it is handed to; called by every posting thread
  // at once, so it keeps no state between calls.
  class PostProcessor {
   public:
    virtual ~PostProcessor() = default;
    virtual std::string EncodeRequest(const std::string& request) = 0;
    // EncodeRequest for a request still held as a document, which the
    // processor may change on the way. The default writes it as compact JSON
    // and hands the text to EncodeRequest; a processor that would read the
    // text back to change members changes the document instead, so that a
    // megabyte request is written once and never parsed again.
    virtual std::string EncodeDocument(Json::Value* request);
    virtual std::string DecodeReply(const std::string& reply) = 0;
  };

  // `processor` may be null.
  HttpClientProxy(Options options, std::unique_ptr<PostProcessor> processor);
  virtual ~HttpClientProxy();
  HttpClientProxy(const HttpClientProxy&) = delete;
  HttpClientProxy& operator=(const HttpClientProxy&) = delete;

  // One exchange with the service. The body of any answer, whatever its HTTP
  // status, is the reply, and `error` is always written: empty when a
  // non-empty reply came whole, else an ASCII text that names the failure,
  // and the reply is then empty, never the part of a body that did arrive.
  // The failures: libcurl's text for a failed transfer (time-out, reset,
  // short body, TLS, ...) with its detail in brackets, then the address in
  // brackets (its password hidden); a body longer than the reply cap;
  // "Empty reply (HTTP 200)"; in XML mode "Reply is not an envelope (HTTP
  // 500): <its first bytes>"; in JSON mode "Reply is not JSON (HTTP 503):
  // <its first bytes>" for a body that neither starts nor ends as an object
  // or an array does (a gateway's page, "service busy"); NotUtf8Reply when
  // the processor's DecodeReply throws ConversionError; whatever else the
  // processor throws (its what()). A JSON answer is not parsed here: a
  // megabyte reply is read once, by whoever needs its members, and that
  // reader says when a body shaped like JSON is none after all.
  // `info`, when given, learns the status and whether the request left.
  std::string Post(const std::string& request, std::string* error,
                   PostInfo* info = nullptr);
  // The same for a request held as a document: its text is what
  // EncodeDocument gives (which may change `request`), or its compact JSON
  // text when there is no processor.
  std::string Post(Json::Value* request, std::string* error,
                   PostInfo* info = nullptr);

 private:
  class Share;
  class Transfer;

  // Post with the body `encode` gives; it either returns the request text
  // itself or fills its argument and returns that.
  std::string Send(
      const std::function<const std::string&(std::string*)>& encode,
      std::string* error, PostInfo* info);

  // The body through a handle of its own, with the header lines of the form.
  std::string Perform(const char* const (&lines)[3], const std::string& body,
                      std::string* error, PostInfo* info);
  // An idle handle, or a new one; null only when none can be made.
  std::unique_ptr<Transfer> TakeTransfer();
  // Keeps `transfer` for a later post while fewer than the kept number
  // are idle, else lets it go with its connection.
  void GiveBack(std::unique_ptr<Transfer> transfer);

  const Options options_;
  std::unique_ptr<PostProcessor> processor_;
  // Declared before the handles: it must outlive every one of them.
  std::unique_ptr<Share> share_;
  std::mutex idleLock_;
  std::vector<std::unique_ptr<Transfer>> idle_;  // guarded by idleLock_
  // Whether a handle was made already: only the first reads the cookie file
  // into the shared cookies, so that a later one cannot put back a cookie
  // the service has replaced since.
  bool cookieFileRead_ = false;  // guarded by idleLock_
};

}  // namespace comm

#endif  // COMMON_HTTP_HTTPCLIENTPROXY_H_
