#include "common/http/client.h"

#include <curl/curl.h>

#include <array>
#include <mutex>

#include "build/build_config.h"
#include "common/errors/format.h"
#include "common/http/normalize.h"
#include "common/http/inputs.h"
#include "common/http/proxy.h"
#include "common/http/transfer.h"
#include "common/http/url.h"
#include "common/text/text.h"

namespace rix::common::http {

using errors::fail;
using errors::failf;

namespace {

using namespace std::chrono_literals;
using errors::quote;

constexpr int kMaxRedirects = 10;
constexpr std::chrono::nanoseconds kDefaultTimeout = 30s;

// "GET" -> "Get", as the operation of a request error.
std::string operationName(std::string_view method) {
  if (method.empty()) return "Get";
  return std::string(1, method.front()) + text::asciiLower(method.substr(1));
}

Error requestError(std::string_view method, const Url& url, const Error& cause) {
  return errors::wrapAs(fmt::format("{} {}: {}", operationName(method), quote(url.redacted()), cause.message()), cause);
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct Client::Core {
  std::chrono::nanoseconds timeout;
  bool insecure = false;
  bool http11Only = false;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Core(std::chrono::nanoseconds t, bool allowInsecure, bool http11)
      : timeout(t <= 0ns ? kDefaultTimeout : t), insecure(allowInsecure), http11Only(http11) {
    internal::initCurl();
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Core::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Core::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Core() { curl_share_cleanup(share); }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Core*>(self)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Core*>(self)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
  }
};

Error bodyClosedError() { return Error("http: read on closed response body"); }
bool isBodyClosedError(const Error& e) { return e.message() == "http: read on closed response body"; }

Result<std::string> readAll(Body& body) {
  std::string out;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    auto n = body.read(buffer);
    if (!n) {
      body.close();
      return fail(n.error());
    }
    if (*n == 0) break;
    out.append(buffer.data(), *n);
  }
  body.close();
  return out;
}

std::chrono::nanoseconds Client::timeout() const { return core_->timeout; }
bool Client::allowInsecure() const { return core_->insecure; }
bool Client::http11Only() const { return core_->http11Only; }

Result<HttpResponse> Client::Request(HttpRequest request) const {
  ContextPtr context = request.context ? request.context : Context::background();
  auto parsed = parseUrl(request.url);
  if (!parsed) return fail(errors::wrapAs(fmt::format("{} {}: {}", operationName(request.method), quote(request.url),
                                                       parsed.error().message()), parsed.error()));
  Url url = std::move(*parsed);
  std::string method = request.method.empty() ? "GET" : request.method;
  Header header = std::move(request.header);
  std::string body = std::move(request.body);
  const auto deadline = std::chrono::steady_clock::now() + core_->timeout;

  for (int hop = 0;; ++hop) {
    if (url.scheme != "http" && url.scheme != "https") {
      return fail(requestError(method, url, Error(fmt::format("unsupported protocol scheme {}", quote(url.scheme)))));
    }
    auto proxy = proxyURLForRequest(url);
    if (!proxy) return fail(requestError(method, url, proxy.error()));

    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return fail(requestError(method, url, Error("client timeout exceeded", errors::Kind::Timeout)));

    HttpSettings settings = readHttpSettings();
    internal::TransferSpec setup{
        .method = method,
        .url = url,
        .header = header,
        .body = body,
        .proxy = std::move(*proxy),
        .proxyAuth = settings.proxyAuth,
        .proxyAuthType = settings.proxyAuthType,
        .timeout = left,
        .insecure = core_->insecure,
        .http11Only = core_->http11Only,
        .share = core_->share,
        .keepAlive = core_,
        .context = context,
    };
    auto started = internal::startTransfer(std::move(setup));
    if (!started) return fail(requestError(method, url, started.error()));
    auto& [head, responseBody] = *started;

    if (isRedirect(head.statusCode) && !head.redirectUrl.empty()) {
      responseBody->close();
      if (hop + 1 >= kMaxRedirects) {
        return fail(requestError(method, url, Error(fmt::format("stopped after {} redirects", kMaxRedirects))));
      }
      auto next = parseUrl(head.redirectUrl);
      if (!next) return fail(requestError(method, url, next.error()));
      if (text::asciiLower(next->host) != text::asciiLower(url.host)) {
        // Credentials stay with the host they were meant for.
        for (const char* name : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2"}) header.del(name);
      }
      if (head.statusCode != 307 && head.statusCode != 308) {
        if (method != "GET" && method != "HEAD") method = "GET";
        body.clear();
        header.del("Content-Type");
        header.del("Content-Length");
      }
      url = std::move(*next);
      continue;
    }

    HttpResponse response;
    response.statusCode = head.statusCode;
    response.status = std::move(head.status);
    response.proto = std::move(head.proto);
    response.header = std::move(head.header);
    response.contentLength = head.contentLength;
    response.url = url.toString();
    response.body = std::move(responseBody);
    return response;
  }
}

Result<HttpResponse> Client::Head(std::string_view url) const {
  ASSIGN_OR_RETURN(HttpRequest request, makeRequest("HEAD", url));
  return Request(std::move(request));
}

Client NewClient(std::chrono::nanoseconds timeout, bool allowInsecure) {
  return Client(std::make_shared<Client::Core>(timeout, allowInsecure, false));
}

Client newHttp11Client(std::chrono::nanoseconds timeout, bool allowInsecure) {
  return Client(std::make_shared<Client::Core>(timeout, allowInsecure, true));
}

const Client& sharedClient() {
  static const Client shared = NewClient(kDefaultTimeout, false);
  return shared;
}

Result<HttpResponse> HEAD(std::string_view url) { return sharedClient().Head(url); }
Result<HttpResponse> Request(HttpRequest request) { return sharedClient().Request(std::move(request)); }

std::string userAgent() {
  return fmt::format("{}/{} ({})", build::kToolName, build::kVersion, build::kDescription);
}

Result<HttpRequest> makeRequest(std::string_view method, std::string_view url) {
  auto normalized = normalizeURL(url);
  if (!normalized) return fail(errors::wrap("invalid URL", normalized.error()));
  HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(*normalized);
  request.context = Context::background();
  request.header.set("User-Agent", userAgent());
  return request;
}

bool isStreamError(const Error& e) { return e.message().find("stream error") != std::string::npos; }

}  // namespace rix::common::http
