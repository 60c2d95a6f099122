#ifndef COMMON_HTTP_HTTPCLIENTPROXY_H_
#define COMMON_HTTP_HTTPCLIENTPROXY_H_

#include <memory>
#include <string>

namespace comm {

namespace config {
class ManagerConfig;
}  // namespace config

// Posts request texts to one fixed URL and returns the reply texts, as JSON
// or, when `xml` is set, wrapped in the SOAP-style envelope and read back
// into JSON. One libcurl easy handle lives as long as the proxy and carries
// every post, so connections and cookies survive from one request to the
// next. Owned by whoever builds it (the servicer for the life of the library,
// a settlement handler for one call); caller's thread only, not thread-safe.
class HttpClientProxy {
 public:
  // Gets the last word on every request text and the first on every reply
  // text. Owned by the proxy it is handed to.
  class PostProcessor {
   public:
    virtual ~PostProcessor() = default;
    virtual std::string EncodeRequest(const std::string& request) = 0;
    virtual std::string DecodeReply(const std::string& reply) = 0;
  };

  // URL, XML flag and time limit from ManagerConfig::Instance():
  // GetMainUrl(), IsXmlFormat(), GetTimeout(). `processor` may be null.
  explicit HttpClientProxy(std::unique_ptr<PostProcessor> processor);
  // The same settings from the given configuration, read now; `config` need
  // not outlive the proxy.
  HttpClientProxy(const config::ManagerConfig& config,
                  std::unique_ptr<PostProcessor> processor);
  // URL and XML flag chosen by the owner; the time limit from
  // ManagerConfig::Instance().GetTimeout().
  HttpClientProxy(const std::string& url, bool xml,
                  std::unique_ptr<PostProcessor> processor);
  // Everything chosen by the owner; `timeout_seconds` limits one whole
  // transfer (0 means no limit, as for libcurl).
  HttpClientProxy(const std::string& url, bool xml, long timeout_seconds,
                  std::unique_ptr<PostProcessor> processor);
  virtual ~HttpClientProxy();
  HttpClientProxy(const HttpClientProxy&) = delete;
  HttpClientProxy& operator=(const HttpClientProxy&) = delete;

  // One exchange with the service. Never fails by itself: the body of any
  // answer, whatever its HTTP status, is the reply, and `error` is always
  // written: empty when the transfer completed, else libcurl's text for the
  // failure (the reply is then empty or partial). In XML mode an empty answer
  // becomes {"cause":"请求错误","data":{}} in GBK, the XML wire's code page.
  // Should the processor throw, the reply is empty and `error` its text.
  std::string Post(const std::string& request, std::string* error);

 private:
  class Transfer;

  std::string PostJson(const std::string& body, std::string* error);
  std::string PostXml(const std::string& body, std::string* error);

  const bool xml_;
  std::unique_ptr<Transfer> transfer_;
  std::unique_ptr<PostProcessor> processor_;
};

}  // namespace comm

#endif  // COMMON_HTTP_HTTPCLIENTPROXY_H_
