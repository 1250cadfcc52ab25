/*
 * Builds HTTP requests and sends them through libcurl. Every copy of a Client, including those
 * made by withInputs, shares one Core that holds the timeout, the TLS flags and a libcurl share
 * handle guarded by one mutex per kind of shared data. Request checks the method and header once,
 * fixes one deadline, then loops over hops. Each hop picks a proxy, starts a transfer with the
 * time left, and either follows a redirect or returns the response with its body unread. The free
 * functions HEAD and Request use one process-wide client built on first use.
 */
#include "common/http/client.h"

#include "platform/libcurl.h"

#include <array>
#include <mutex>

#include "build/build_config.h"
#include "common/errors/format.h"
#include "common/http/body_reader.h"
#include "common/http/curl_owners.h"
#include "common/http/normalize.h"
#include "common/http/proxy.h"
#include "common/http/transfer.h"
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
  // An empty method names the operation "Get"; otherwise the first character stays as written and
  // the rest is lowered, so "post" becomes "Post".
  if (method.empty()) return "Get";
  return std::string(1, method.front()) + text::asciiLower(method.substr(1));
}

Error requestError(std::string_view method, const url::Url& target, const Error& cause) {
  // The message names the operation and the redacted URL; `cause` is handed to wrapAs along with
  // it.
  return errors::wrapAs(fmt::format("{} {}: {}", operationName(method), quote(target.redacted()), cause.message()),
                        cause);
}

bool isRedirect(int status) {
  // 304 is not a redirect here, so a Not Modified answer reaches the caller.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct Client::Core {
  std::chrono::nanoseconds timeout;
  bool insecure = false;
  bool http11Only = false;
  internal::SharePtr share;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Core(std::chrono::nanoseconds t, bool allowInsecure, bool http11)
      : timeout(t <= 0ns ? kDefaultTimeout : t), insecure(allowInsecure), http11Only(http11) {
    share.reset(platform::Curl().share_init());
    // Without a share each transfer keeps its own connections: slower, not wrong.
    if (!share) return;
    platform::Curl().share_setopt(share.get(), CURLSHOPT_LOCKFUNC, &Core::lock);
    platform::Curl().share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, &Core::unlock);
    // libcurl gets a raw pointer to this Core for its lock callbacks, which is why Core is neither
    // copyable nor assignable and is held by shared_ptr.
    platform::Curl().share_setopt(share.get(), CURLSHOPT_USERDATA, this);
    // Connections, DNS results and TLS sessions are shared by all transfers that use this Core.
    platform::Curl().share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    platform::Curl().share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    platform::Curl().share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    // All access kinds take the same exclusive mutex; the modulo keeps the index inside the array.
    static_cast<Core*>(self)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Core*>(self)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
  }
};

namespace {
// Marks the error of a read after close.
struct BodyClosed {};
}  // namespace

// The BodyClosed detail marks the error, so isBodyClosedError recognises it by type, not by
// message text.
Error bodyClosedError() { return Error::withDetail("http: read on closed response body", BodyClosed{}); }
bool isBodyClosedError(const Error& e) { return errors::as<BodyClosed>(e) != nullptr; }

Result<std::string> readAll(Body& body, std::int64_t announced) {
  auto content = readBody(body, announced);
  // The body is closed whether or not reading succeeded.
  body.close();
  return content;
}

std::chrono::nanoseconds Client::timeout() const { return core_->timeout; }
bool Client::allowInsecure() const { return core_->insecure; }
bool Client::http11Only() const { return core_->http11Only; }

Result<HttpResponse> Client::Request(HttpRequest request) const {
  cancel::ScopePtr scope = request.scope ? request.scope : cancel::Scope::background();
  auto parsed = parseURL(request.url);
  // No parsed target exists yet, so the raw URL is quoted instead of a redacted one.
  if (!parsed) return fail(errors::wrapAs(fmt::format("{} {}: {}", operationName(request.method), quote(request.url),
                                                       parsed.error().message()), parsed.error()));
  url::Url target = std::move(*parsed);
  std::string method = request.method.empty() ? "GET" : request.method;
  Header header = std::move(request.header);
  std::string body = std::move(request.body);
  // The deadline is fixed once, so time spent on earlier hops counts against the same limit.
  const auto deadline = std::chrono::steady_clock::now() + core_->timeout;
  if (!isToken(method)) return failf("invalid method {}", quote(method));
  if (auto checked = header.check(); !checked) return fail(requestError(method, target, checked.error()));

  for (int hop = 0;; ++hop) {
    // The scheme is checked on every hop because a redirect can point to any scheme.
    if (target.scheme != "http" && target.scheme != "https") {
      Error why(fmt::format("unsupported protocol scheme {}", quote(target.scheme)));
      return fail(requestError(method, target, why));
    }
    auto proxy = proxyForRequest(target, proxy_);
    if (!proxy) return fail(requestError(method, target, proxy.error()));

    // Rounding up keeps a remainder of 0.4 ms as 1 ms, so a hop is refused only once the deadline
    // has truly passed.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) {
      return fail(requestError(method, target, Error("client timeout exceeded", errors::Kind::Timeout)));
    }

    // The share handle is passed as a raw pointer; keepAlive hands the transfer a shared owner of
    // the Core that holds it.
    internal::TransferSpec setup{
        .method = method,
        .url = target,
        .header = header,
        .body = body,
        .proxy = std::move(*proxy),
        .timeout = left,
        .insecure = core_->insecure,
        .http11Only = core_->http11Only,
        .share = core_->share.get(),
        .keepAlive = core_,
        .scope = scope,
    };
    auto started = internal::startTransfer(std::move(setup));
    if (!started) return fail(requestError(method, target, started.error()));
    auto& [head, responseBody] = *started;

    // A redirect status without a target URL is returned to the caller like any other answer.
    if (isRedirect(head.statusCode) && !head.redirectUrl.empty()) {
      responseBody->close();
      // Hops count from 0, so nine redirects are followed and the tenth redirect response ends the
      // request with this error.
      if (hop + 1 >= kMaxRedirects) {
        return fail(requestError(method, target, Error(fmt::format("stopped after {} redirects", kMaxRedirects))));
      }
      auto next = parseURL(head.redirectUrl);
      if (!next) return fail(requestError(method, target, next.error()));
      // Hosts are compared case-insensitively; a change of scheme or port alone keeps the
      // credentials.
      if (text::asciiLower(next->host) != text::asciiLower(target.host)) {
        // Credentials stay with the host they were meant for.
        for (const char* name : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2"}) header.del(name);
      }
      // For 301, 302 and 303 any method but HEAD becomes GET and the body and its headers are
      // dropped; 307 and 308 resend the same method and body.
      if (head.statusCode != 307 && head.statusCode != 308) {
        if (method != "GET" && method != "HEAD") method = "GET";
        body.clear();
        header.del("Content-Type");
        header.del("Content-Length");
      }
      target = std::move(*next);
      continue;
    }

    HttpResponse response;
    response.statusCode = head.statusCode;
    response.status = std::move(head.status);
    response.proto = std::move(head.proto);
    response.header = std::move(head.header);
    response.contentLength = head.contentLength;
    // The URL is the one that answered, after any redirects.
    response.url = target.toString();
    response.body = std::move(responseBody);
    return response;
  }
}

Result<HttpResponse> Client::Head(std::string_view url) const {
  ASSIGN_OR_RETURN(HttpRequest request, makeRequest("HEAD", url));
  return Request(std::move(request));
}

Client NewClient(std::chrono::nanoseconds timeout, bool allowInsecure, const Inputs& inputs) {
  return Client(std::make_shared<Client::Core>(timeout, allowInsecure, false), inputs.proxy);
}

Client newHttp11Client(std::chrono::nanoseconds timeout, bool allowInsecure, const Inputs& inputs) {
  return Client(std::make_shared<Client::Core>(timeout, allowInsecure, true), inputs.proxy);
}

namespace {
// Made on first use, without a lock: a static's initialisation is
// thread-safe.
const Client& sharedClient() {
  // Built with empty inputs; each call supplies its own proxy through withInputs.
  static const Client shared = NewClient(kDefaultTimeout, false, Inputs{});
  return shared;
}
}  // namespace

Result<HttpResponse> HEAD(std::string_view url, const Inputs& inputs) {
  return sharedClient().withInputs(inputs).Head(url);
}

Result<HttpResponse> Request(HttpRequest request, const Inputs& inputs) {
  return sharedClient().withInputs(inputs).Request(std::move(request));
}

std::string userAgent() {
  return fmt::format("{}/{} ({})", build::kToolName, build::kVersion, build::kDescription);
}

Result<HttpRequest> makeRequest(std::string_view method, std::string_view url) {
  auto normalized = normalizeURL(url);
  if (!normalized) return fail(errors::wrap("invalid URL", normalized.error()));
  HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(*normalized);
  // The scope is background; the caller can replace it, and header fields set later can overwrite
  // User-Agent.
  request.scope = cancel::Scope::background();
  request.header.set("User-Agent", userAgent());
  return request;
}

}  // namespace rix::common::http
