// The tool's HTTP client: proxies chosen per request by the tool's rule
// (proxy.h), certificates checked against the system roots unless the
// caller allows any, one time limit for the whole exchange including the
// body, and redirects followed (at most 10).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/cancel/scope.h"
#include "common/errors/errors.h"
#include "common/http/header.h"
#include "common/http/inputs.h"

namespace rix::common::http {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Header header;
  std::string body;
  cancel::ScopePtr scope;  // none: never cancelled
};

// A response body, read in pieces as it arrives.
class Body {
 public:
  virtual ~Body() = default;
  // Fills the front of `out`; 0 (for a non-empty `out`) means the body
  // ended. After close, reads fail with bodyClosedError().
  [[nodiscard]] virtual Result<std::size_t> read(std::span<char> out) = 0;
  // Gives the body up; an unfinished transfer is abandoned.
  virtual void close() = 0;
};

// "http: read on closed response body".
Error bodyClosedError();
bool isBodyClosedError(const Error& e);

struct HttpResponse {
  int statusCode = 0;
  std::string status;  // "200 OK"
  std::string proto;   // "HTTP/1.1", "HTTP/2"
  Header header;
  std::int64_t contentLength = -1;  // -1 when unknown
  std::string url;                  // the URL answered, after redirects
  std::shared_ptr<Body> body;       // never null
};

// Reads the rest of a body; closes it. `announced`, the length the
// response announced (-1 when unknown), sizes the buffer up front.
[[nodiscard]] Result<std::string> readAll(Body& body, std::int64_t announced = -1);

class Client {
 public:
  // Sends the request as given and returns once the response's header
  // block has ended, before any of the body; the caller reads and closes
  // the body. A method or header field that would not go out as one line
  // each is refused.
  [[nodiscard]] Result<HttpResponse> Request(HttpRequest request) const;
  // A HEAD request built by makeRequest; fails with "invalid URL: <parse
  // error>" for a URL that does not parse.
  [[nodiscard]] Result<HttpResponse> Head(std::string_view url) const;

  std::chrono::nanoseconds timeout() const;
  bool allowInsecure() const;
  bool http11Only() const;

  // Its connections, with another proxy setting.
  Client withInputs(const Inputs& inputs) const { return Client(core_, inputs.proxy); }

  struct Core;

 private:
  friend Client NewClient(std::chrono::nanoseconds, bool, const Inputs&);
  friend Client newHttp11Client(std::chrono::nanoseconds, bool, const Inputs&);
  Client(std::shared_ptr<Core> core, ProxySetting proxy) : core_(std::move(core)), proxy_(std::move(proxy)) {}
  std::shared_ptr<Core> core_;
  ProxySetting proxy_;
};

// A client whose whole exchange is limited to `timeout` (30 seconds when it
// is zero or negative), HTTP/2 where the server offers it; `allowInsecure`
// accepts any server certificate. Its requests take the proxy of `inputs`.
Client NewClient(std::chrono::nanoseconds timeout, bool allowInsecure, const Inputs& inputs);
// The same speaking HTTP/1.1 only, for the retry after an HTTP/2 stream error.
Client newHttp11Client(std::chrono::nanoseconds timeout, bool allowInsecure, const Inputs& inputs);

// HEAD and Request on the connections of one client shared by the process
// (30 seconds, certificates checked), made on first use.
[[nodiscard]] Result<HttpResponse> HEAD(std::string_view url, const Inputs& inputs);
[[nodiscard]] Result<HttpResponse> Request(HttpRequest request, const Inputs& inputs);

// A request for the normalised URL with the tool's User-Agent.
[[nodiscard]] Result<HttpRequest> makeRequest(std::string_view method, std::string_view url);
// "<tool>/<version> (<description>)".
std::string userAgent();

// Whether a send failure was an HTTP/2 stream error.
bool isStreamError(const Error& e);

}  // namespace rix::common::http
