#include "common/http/HttpClientProxy.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/codec/text.h"
#include "common/http/address.h"
#include "common/json/json.h"
#include "common/logging/call_line.h"
#include "common/platform/codepage.h"
#include "common/platform/files.h"
#include "common/soap/soap.h"

namespace comm {

namespace {

constexpr char kCookieFile[] = "httpclient.cookies";
constexpr long kConnectTimeoutSeconds = 10;
constexpr char kEmptyReply[] = "Empty reply";
constexpr char kNotEnvelope[] = "Reply is not an envelope";
constexpr char kNotJson[] = "Reply is not JSON";
// The header lines that tell the two wire forms apart. The charset line has
// no colon, and libcurl sends only lines that have one, so it never reaches
// the wire; the services in the field were built against exactly this
// request, and a line without a colon would not be a valid header anyway.
constexpr const char* kJsonHeaders[] = {"Accept: application/json",
                                        "Content-Type: application/json",
                                        "charset=UTF-8"};
constexpr const char* kXmlHeaders[] = {"Accept: text/xml",
                                       "Content-Type: text/xml", "charset=gbk"};

// libcurl counts its global initialisations and must be cleaned up as often
// as it was initialised, but only once no handle anywhere in the process is
// in use. A host that loads this library may use libcurl itself, before, after
// and while we are loaded, so we take one reference, lazily and once, and
// never give it back: libcurl's global state is small and the process exit
// reclaims it. curl_easy_init would initialise on its own, but not safely
// against another thread doing the same.
CURLcode InitCurlOnce() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

// Appends a copy of `line`; false (and the list untouched) when out of memory.
bool AppendHeader(HeaderList* list, const char* line) {
  curl_slist* grown = curl_slist_append(list->get(), line);
  if (grown == nullptr) return false;
  list->release();
  list->reset(grown);
  return true;
}

// Whether `reply`, blanks aside, opens and closes as an object or an array
// does. Every reply of the service is an object; what else comes back with a
// status (a gateway's page, a bare "service busy") fails here without the
// body being parsed.
bool ShapedLikeJson(const std::string& reply) {
  constexpr char kBlanks[] = " \t\r\n";
  const size_t first = reply.find_first_not_of(kBlanks);
  if (first == std::string::npos) return false;
  const size_t last = reply.find_last_not_of(kBlanks);
  return (reply[first] == '{' && reply[last] == '}') ||
         (reply[first] == '[' && reply[last] == ']');
}

// Idle handles a proxy keeps for later posts, each with its open connection.
// Enough for the HIS threads that post at the same moment in practice; a
// post beyond them makes a handle of its own and closes it afterwards.
constexpr size_t kKeptIdleTransfers = 4;

}  // namespace

// The libcurl share of one proxy's handles: name look-ups, cookies and TLS
// session tickets, each kind behind a mutex of its own that libcurl takes
// through the callbacks below for as long as it touches that kind. The
// connection cache stays with each handle: libcurl does not support sharing
// connections between handles at work in several threads.
class HttpClientProxy::Share {
 public:
  Share() {
    const CURLcode global = InitCurlOnce();
    if (global != CURLE_OK) {
      failure_ = curl_easy_strerror(global);
      return;
    }
    handle_.reset(curl_share_init());
    if (!handle_) {
      setup_ = CURLSHE_NOMEM;
    }
    Set(CURLSHOPT_LOCKFUNC, &Share::Lock);
    Set(CURLSHOPT_UNLOCKFUNC, &Share::Unlock);
    Set(CURLSHOPT_USERDATA, static_cast<void*>(this));
    Set(CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    Set(CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    Set(CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (setup_ != CURLSHE_OK) failure_ = curl_share_strerror(setup_);
  }
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;

  // Null when the share could not be set up; every post then fails with
  // failure().
  CURLSH* get() const { return failure_.empty() ? handle_.get() : nullptr; }
  const std::string& failure() const { return failure_; }

 private:
  struct ShareCleanup {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
  };

  template <typename T>
  void Set(CURLSHoption option, T value) {
    if (setup_ == CURLSHE_OK && handle_)
      setup_ = curl_share_setopt(handle_.get(), option, value);
  }

  std::mutex& MutexFor(curl_lock_data data) {
    const size_t index = static_cast<size_t>(data);
    return mutexes_[index < kKinds ? index : 0];
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Share*>(self)->MutexFor(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Share*>(self)->MutexFor(data).unlock();
  }

  static constexpr size_t kKinds = CURL_LOCK_DATA_LAST;
  // One per kind of data, as libcurl asks: it may hold the DNS lock of one
  // handle while another handle holds the cookie lock.
  std::mutex mutexes_[kKinds];
  std::unique_ptr<CURLSH, ShareCleanup> handle_;
  CURLSHcode setup_ = CURLSHE_OK;
  std::string failure_;
};

// One easy handle with what belongs to it: the reply buffer and the reply
// cap of the post under way, and libcurl's detail of its failure. Used by
// one post at a time; between posts it waits in its proxy's idle list.
class HttpClientProxy::Transfer {
 public:
  // `cookie_file` is read into the shared cookies at the first post; empty
  // starts the cookie engine without a file.
  Transfer(const std::string& url, CURLSH* share, const char* cookie_file) {
    setup_ = InitCurlOnce();
    if (setup_ != CURLE_OK) return;
    handle_.reset(curl_easy_init());
    if (!handle_) {
      setup_ = CURLE_FAILED_INIT;
      return;
    }
    Set(CURLOPT_ERRORBUFFER, errorDetail_);
    Set(CURLOPT_URL, url.c_str());
    Set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    Set(CURLOPT_HEADER, 0L);
    Set(CURLOPT_FOLLOWLOCATION, 1L);
    Set(CURLOPT_VERBOSE, 0L);
    // The HIS calls from several threads at once, and libcurl's way of
    // keeping SIGPIPE off (setting the process's action around each
    // transfer, and back) would race between them; its sockets are written
    // with MSG_NOSIGNAL anyway, and the name look-up runs in a thread of its
    // own, with no alarm to time it.
    Set(CURLOPT_NOSIGNAL, 1L);
    Set(CURLOPT_SHARE, share);
    // Only read, never written. The share keeps the cookies the handles
    // receive in memory for the proxy's whole life, which is why it lives as
    // long as the proxy; the share alone does not start a handle's cookie
    // engine, the cookie file option does.
    Set(CURLOPT_COOKIEFILE, cookie_file);
    Set(CURLOPT_WRITEFUNCTION, &Transfer::Collect);
    Set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // False when set-up failed; such a handle is not kept for another post.
  bool usable() const { return setup_ == CURLE_OK; }

  // Posts `body` with the three form-specific header lines and returns the
  // body of the answer, whatever its status; on a failed transfer returns
  // nothing and names the failure in `error`. A reply longer than
  // `max_reply_bytes` fails; `fresh` makes the post open a connection of its
  // own and close it after the answer.
  std::string Perform(const char* const (&lines)[3], const std::string& body,
                      long timeout_seconds, size_t max_reply_bytes, bool fresh,
                      std::string* error, PostInfo* info) {
    reply_.clear();
    tooLarge_ = false;
    maxReplyBytes_ = max_reply_bytes;
    errorDetail_[0] = '\0';
    *info = PostInfo();
    CURLcode code = setup_;
    HeaderList headers;
    if (code == CURLE_OK) code = BuildHeaders(lines, body.size(), &headers);
    CURL* h = handle_.get();
    if (code == CURLE_OK) code = curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The body's own length rather than strlen: a NUL inside the body must
    // not make the bytes sent fall short of the Content-Length declared, or
    // the server would wait for the rest until the time limit.
    if (code == CURLE_OK) {
      code = curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                              static_cast<curl_off_t>(body.size()));
    }
    if (code == CURLE_OK) {
      code = curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    }
    if (code == CURLE_OK) {
      code = curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    }
    if (code == CURLE_OK) {
      code = curl_easy_setopt(h, CURLOPT_TIMEOUT, timeout_seconds);
    }
    if (code == CURLE_OK) {
      code = curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    }
    if (code == CURLE_OK) {
      code = curl_easy_setopt(h, CURLOPT_FORBID_REUSE, fresh ? 1L : 0L);
    }
    if (code == CURLE_OK) {
      code = curl_easy_perform(h);
      ReadInfo(info);
    }
    if (h != nullptr) {
      // The body and the list die with this call; leave no pointer to them.
      // Clearing a pointer option cannot fail in a way that matters here:
      // the next post sets both again before it performs.
      static_cast<void>(curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr));
      static_cast<void>(curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr));
    }
    std::string reply = std::move(reply_);
    reply_.clear();
    if (code == CURLE_OK) {
      error->clear();
      return reply;
    }
    // A part of a body is no reply: whoever reads it would take a cut-off
    // answer for the service's word.
    error->assign(FailureText(code));
    return std::string();
  }

 private:
  template <typename T>
  void Set(CURLoption option, T value) {
    if (setup_ == CURLE_OK)
      setup_ = curl_easy_setopt(handle_.get(), option, value);
  }

  static CURLcode BuildHeaders(const char* const (&lines)[3], size_t length,
                               HeaderList* headers) {
    for (const char* line : lines) {
      if (!AppendHeader(headers, line)) return CURLE_OUT_OF_MEMORY;
    }
    const std::string content_length =
        "Content-Length:" + std::to_string(length);
    if (!AppendHeader(headers, content_length.c_str())) {
      return CURLE_OUT_OF_MEMORY;
    }
    return CURLE_OK;
  }

  void ReadInfo(PostInfo* info) {
    long status = 0;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status) ==
        CURLE_OK) {
      info->status = status;
    }
    // Counts the request bytes handed to the connection. When it cannot be
    // read, count the request as sent: for a settlement "may have arrived"
    // is the safe answer.
    long request_size = 1;
    static_cast<void>(
        curl_easy_getinfo(handle_.get(), CURLINFO_REQUEST_SIZE, &request_size));
    info->request_sent = request_size > 0;
  }

  std::string FailureText(CURLcode code) const {
    if (tooLarge_) {
      return "Reply too large: more than " + std::to_string(maxReplyBytes_) +
             " bytes (max_reply_bytes)";
    }
    std::string text = curl_easy_strerror(code);
    if (errorDetail_[0] != '\0' && text != errorDetail_) {
      text += " (";
      text += errorDetail_;
      text += ")";
    }
    return text;
  }

  // Takes every block whole up to the reply cap; passing the cap or running
  // out of memory stops the transfer (no exception may unwind through
  // libcurl).
  static size_t Collect(char* data, size_t size, size_t count, void* self) {
    const size_t bytes = size * count;
    Transfer* transfer = static_cast<Transfer*>(self);
    try {
      if (transfer->reply_.empty() && !transfer->ReserveAnnounced()) return 0;
      if (bytes > transfer->maxReplyBytes_ - transfer->reply_.size()) {
        transfer->tooLarge_ = true;
        return 0;
      }
      transfer->reply_.append(data, bytes);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return bytes;
  }

  // Room for the whole answer when the server announced its length, so a
  // megabyte reply lands in one buffer instead of a dozen ever larger ones,
  // each of them fresh memory. False, without reserving, when the announced
  // length is over the cap: no need to wait for the excess.
  bool ReserveAnnounced() {
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                          &length) != CURLE_OK ||
        length <= 0) {
      return true;
    }
    if (static_cast<unsigned long long>(length) > maxReplyBytes_) {
      tooLarge_ = true;
      return false;
    }
    reply_.reserve(static_cast<size_t>(length));
    return true;
  }

  EasyHandle handle_;
  std::string reply_;
  size_t maxReplyBytes_ = 0;
  bool tooLarge_ = false;
  char errorDetail_[CURL_ERROR_SIZE] = {};
  // The first failure of set-up, reported by every post.
  CURLcode setup_ = CURLE_OK;
};

std::string PostInfo::UnreadableReply(const std::string& what,
                                      const std::string& reply) const {
  std::string text = what + " (HTTP " + std::to_string(status) + ")";
  const std::string head =
      reply.size() <= kShownReplyBytes
          ? reply
          : CutAtCharacter(reply, kShownReplyBytes, "UTF-8");
  // Each byte that starts no UTF-8 character becomes "?" on the way.
  std::string shown = platform::EncodeFromUtf8("UTF-8", head);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  TrimRight(TrimLeft(shown));
  if (shown.empty()) return text;
  text += ": " + shown;
  if (head.size() < reply.size()) text += "...";
  return text;
}

std::string NotUtf8Reply(const std::string& url) {
  return ConversionError().what() + std::string(" (the reply from ") +
         http::AddressForLog(url) + " is not UTF-8)";
}

HttpClientProxy::HttpClientProxy(Options options,
                                 std::unique_ptr<PostProcessor> processor)
    : options_(std::move(options)),
      processor_(std::move(processor)),
      share_(std::make_unique<Share>()) {}

HttpClientProxy::~HttpClientProxy() {
  // The handles go before the share they use.
  idle_.clear();
}

std::string HttpClientProxy::PostProcessor::EncodeDocument(
    Json::Value* request) {
  return EncodeRequest(WriteCompactJson(*request));
}

std::string HttpClientProxy::Post(const std::string& request,
                                  std::string* error, PostInfo* info) {
  return Send(
      [&](std::string* encoded) -> const std::string& {
        if (!processor_) return request;
        *encoded = processor_->EncodeRequest(request);
        return *encoded;
      },
      error, info);
}

std::string HttpClientProxy::Post(Json::Value* request, std::string* error,
                                  PostInfo* info) {
  return Send(
      [&](std::string* encoded) -> const std::string& {
        *encoded = processor_ ? processor_->EncodeDocument(request)
                              : WriteCompactJson(*request);
        return *encoded;
      },
      error, info);
}

std::string HttpClientProxy::Send(
    const std::function<const std::string&(std::string*)>& encode,
    std::string* error, PostInfo* info) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  error->clear();
  PostInfo unused;
  if (info == nullptr) info = &unused;
  *info = PostInfo();
  try {
    std::string reply;
    {
      // The encoded body is gone before the reply is decoded: with
      // megabyte messages every copy alive at once is fresh memory to fault
      // in.
      std::string encoded;
      const std::string& body = encode(&encoded);
      if (!options_.xml) {
        reply = Perform(kJsonHeaders, body, error, info);
        if (error->empty() && !reply.empty() && reply.front() != '\0' &&
            !ShapedLikeJson(reply)) {
          *error = info->UnreadableReply(kNotJson, reply);
        }
      } else {
        const std::string answer =
            Perform(kXmlHeaders, JsonToSoap(body), error, info);
        if (!answer.empty()) {
          reply = SoapToJson(answer);
          if (reply.empty()) {
            *error = info->UnreadableReply(kNotEnvelope, answer);
          }
        }
      }
      if (!error->empty()) {
        // libcurl's words stay first: they are what a HIS may match on.
        if (!options_.missing_address.empty()) {
          *error += " (" + options_.missing_address + ")";
        }
        return std::string();
      }
      // Texts end at their first zero byte for the HIS, so a reply that
      // starts with one is as empty as no reply.
      if (reply.empty() || reply.front() == '\0') {
        *error = info->UnreadableReply(kEmptyReply);
        return std::string();
      }
    }
    if (!processor_) return reply;
    try {
      return processor_->DecodeReply(reply);
    } catch (const ConversionError&) {
      *error = NotUtf8Reply(options_.url);
      return std::string();
    }
  } catch (const std::exception& e) {
    error->assign(e.what());
    return std::string();
  }
}

std::unique_ptr<HttpClientProxy::Transfer> HttpClientProxy::TakeTransfer() {
  const char* cookie_file = "";
  {
    std::lock_guard<std::mutex> hold(idleLock_);
    if (!idle_.empty()) {
      std::unique_ptr<Transfer> transfer = std::move(idle_.back());
      idle_.pop_back();
      return transfer;
    }
    if (!cookieFileRead_) {
      cookieFileRead_ = true;
      // libcurl would look for the file at the handle's first post; when
      // there is none to begin with, no post looks for it.
      if (platform::StatPath(kCookieFile).exists) cookie_file = kCookieFile;
    }
  }
  // Made outside the lock: another post need not wait for it.
  return std::make_unique<Transfer>(options_.url, share_->get(), cookie_file);
}

void HttpClientProxy::GiveBack(std::unique_ptr<Transfer> transfer) {
  // A post that must not share its connection leaves no handle behind that
  // a later post could take.
  if (!options_.reuse || !transfer->usable()) return;
  std::unique_ptr<Transfer> surplus;
  {
    std::lock_guard<std::mutex> hold(idleLock_);
    if (idle_.size() < kKeptIdleTransfers) {
      idle_.push_back(std::move(transfer));
      return;
    }
    surplus = std::move(transfer);
  }
  // Closing its connection may take a moment; no other post waits for it.
}

std::string HttpClientProxy::Perform(const char* const (&lines)[3],
                                     const std::string& body,
                                     std::string* error, PostInfo* info) {
  if (share_->get() == nullptr) {
    *error = "HTTP share set-up failed: " + share_->failure();
    return std::string();
  }
  std::unique_ptr<Transfer> transfer = TakeTransfer();
  std::string reply =
      transfer->Perform(lines, body, options_.timeout_seconds,
                        options_.max_reply_bytes, !options_.reuse, error, info);
  NoteCallExchange(http::AddressForLog(options_.url), info->status);
  GiveBack(std::move(transfer));
  // libcurl's detail names a host or a port at best; hospital IT needs the
  // address as written in the settings to find the one to correct.
  if (!error->empty() && !options_.url.empty()) {
    *error += " (address " + http::AddressForLog(options_.url) + ")";
  }
  return reply;
}

}  // namespace comm
