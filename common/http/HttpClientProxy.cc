#include "common/http/HttpClientProxy.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "common/config/ManagerConfig.h"
#include "common/json/json.h"
#include "common/platform/files.h"
#include "common/soap/soap.h"

namespace comm {

namespace {

constexpr char kCookieFile[] = "httpclient.cookies";
constexpr long kConnectTimeoutSeconds = 10;
constexpr char kEmptyReply[] = "Empty reply";
constexpr char kNotEnvelope[] = "Reply is not an envelope";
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

}  // namespace

// The easy handle with what belongs to it: URL, reply buffer, time limit,
// reply cap and libcurl's detail of the last failure.
class HttpClientProxy::Transfer {
 public:
  Transfer(std::string url, long timeout_seconds, size_t max_reply_bytes)
      : url_(std::move(url)),
        timeout_seconds_(timeout_seconds),
        maxReplyBytes_(max_reply_bytes) {
    setup_ = InitCurlOnce();
    if (setup_ != CURLE_OK) return;
    handle_.reset(curl_easy_init());
    if (!handle_) {
      setup_ = CURLE_FAILED_INIT;
      return;
    }
    Set(CURLOPT_ERRORBUFFER, errorDetail_);
    Set(CURLOPT_URL, url_.c_str());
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
    // Only read, never written; the handle keeps the cookies it receives in
    // memory for its whole life, which is why it is reused. libcurl opens
    // the file it was given again before every transfer, so when there is
    // none to begin with the engine is started without one, and no post
    // looks for it.
    Set(CURLOPT_COOKIEFILE,
        platform::StatPath(kCookieFile).exists ? kCookieFile : "");
    Set(CURLOPT_WRITEFUNCTION, &Transfer::Collect);
    Set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void ForbidReuse() {
    Set(CURLOPT_FRESH_CONNECT, 1L);
    Set(CURLOPT_FORBID_REUSE, 1L);
  }
  void set_max_reply_bytes(size_t bytes) { maxReplyBytes_ = bytes; }
  long status() const { return status_; }
  bool request_sent() const { return requestSent_; }

  // Posts `body` with the three form-specific header lines and returns the
  // body of the answer, whatever its status; on a failed transfer returns
  // nothing and names the failure in `error`.
  std::string Perform(const char* const (&lines)[3], const std::string& body,
                      std::string* error) {
    reply_.clear();
    tooLarge_ = false;
    status_ = 0;
    requestSent_ = false;
    errorDetail_[0] = '\0';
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
      code = curl_easy_setopt(h, CURLOPT_TIMEOUT, timeout_seconds_);
    }
    if (code == CURLE_OK) {
      code = curl_easy_perform(h);
      ReadInfo();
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

  void ReadInfo() {
    long status = 0;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status) ==
        CURLE_OK) {
      status_ = status;
    }
    // Counts the request bytes handed to the connection. When it cannot be
    // read, count the request as sent: for a settlement "may have arrived"
    // is the safe answer.
    long request_size = 1;
    static_cast<void>(
        curl_easy_getinfo(handle_.get(), CURLINFO_REQUEST_SIZE, &request_size));
    requestSent_ = request_size > 0;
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
  const std::string url_;
  std::string reply_;
  const long timeout_seconds_;
  size_t maxReplyBytes_;
  bool tooLarge_ = false;
  long status_ = 0;
  bool requestSent_ = false;
  char errorDetail_[CURL_ERROR_SIZE] = {};
  // The first failure of set-up, reported by every post.
  CURLcode setup_ = CURLE_OK;
};

HttpClientProxy::HttpClientProxy(std::unique_ptr<PostProcessor> processor)
    : HttpClientProxy(config::ManagerConfig::Instance(), std::move(processor)) {
}

HttpClientProxy::HttpClientProxy(const config::ManagerConfig& config,
                                 std::unique_ptr<PostProcessor> processor)
    : HttpClientProxy(config.GetMainUrl(), config.IsXmlFormat(),
                      config.GetTimeout(), std::move(processor)) {
  set_max_reply_bytes(config.GetMaxReplyBytes());
  if (config.GetMainUrl().empty()) {
    set_missing_address("main_url is empty in " + config.manifest_path());
  }
}

HttpClientProxy::HttpClientProxy(const std::string& url, bool xml,
                                 std::unique_ptr<PostProcessor> processor)
    : HttpClientProxy(url, xml, config::ManagerConfig::Instance().GetTimeout(),
                      std::move(processor)) {}

HttpClientProxy::HttpClientProxy(const std::string& url, bool xml,
                                 long timeout_seconds,
                                 std::unique_ptr<PostProcessor> processor)
    : xml_(xml),
      transfer_(std::make_unique<Transfer>(
          url, timeout_seconds,
          config::ManagerConfig::Instance().GetMaxReplyBytes())),
      processor_(std::move(processor)) {}

HttpClientProxy::~HttpClientProxy() = default;

std::string HttpClientProxy::PostProcessor::EncodeDocument(
    Json::Value* request) {
  return EncodeRequest(WriteCompactJson(*request));
}

std::string HttpClientProxy::Post(const std::string& request,
                                  std::string* error) {
  return Send(
      [&](std::string* encoded) -> const std::string& {
        if (!processor_) return request;
        *encoded = processor_->EncodeRequest(request);
        return *encoded;
      },
      error);
}

std::string HttpClientProxy::Post(Json::Value* request, std::string* error) {
  return Send(
      [&](std::string* encoded) -> const std::string& {
        *encoded = processor_ ? processor_->EncodeDocument(request)
                              : WriteCompactJson(*request);
        return *encoded;
      },
      error);
}

std::string HttpClientProxy::Send(
    const std::function<const std::string&(std::string*)>& encode,
    std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  error->clear();
  try {
    std::string reply;
    {
      // The encoded body is gone before the reply is decoded: with
      // megabyte messages every copy alive at once is fresh memory to fault
      // in.
      std::string encoded;
      const std::string& body = encode(&encoded);
      if (!xml_) {
        reply = PostJson(body, error);
      } else {
        const std::string answer = PostXml(JsonToSoap(body), error);
        if (!answer.empty()) {
          reply = SoapToJson(answer);
          if (reply.empty()) *error = UnreadableReply(kNotEnvelope);
        }
      }
      if (!error->empty()) {
        // libcurl's words stay first: they are what a HIS may match on.
        if (!missingAddress_.empty()) *error += " (" + missingAddress_ + ")";
        return std::string();
      }
      // Texts end at their first zero byte for the HIS, so a reply that
      // starts with one is as empty as no reply.
      if (reply.empty() || reply.front() == '\0') {
        *error = UnreadableReply(kEmptyReply);
        return std::string();
      }
    }
    if (processor_) return processor_->DecodeReply(reply);
    return reply;
  } catch (const std::exception& e) {
    error->assign(e.what());
    return std::string();
  }
}

long HttpClientProxy::status() const { return transfer_->status(); }

bool HttpClientProxy::request_sent() const { return transfer_->request_sent(); }

std::string HttpClientProxy::UnreadableReply(const std::string& what) const {
  return what + " (HTTP " + std::to_string(status()) + ")";
}

void HttpClientProxy::ForbidConnectionReuse() { transfer_->ForbidReuse(); }

void HttpClientProxy::set_max_reply_bytes(size_t bytes) {
  transfer_->set_max_reply_bytes(bytes);
}

std::string HttpClientProxy::PostJson(const std::string& body,
                                      std::string* error) {
  return transfer_->Perform(kJsonHeaders, body, error);
}

std::string HttpClientProxy::PostXml(const std::string& body,
                                     std::string* error) {
  return transfer_->Perform(kXmlHeaders, body, error);
}

}  // namespace comm
