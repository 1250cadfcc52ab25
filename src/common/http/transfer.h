// One HTTP exchange on libcurl, driven on the caller's thread: start()
// returns once the response's header block has ended, and the body is then
// pulled through read() as the caller wants it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/cancel/scope.h"
#include "common/errors/errors.h"
#include "common/http/client.h"
#include "common/http/header.h"
#include "common/http/proxy.h"
#include "common/url/url.h"

typedef void CURLSH;

namespace rix::common::http::internal {

struct TransferSpec {
  std::string method;
  url::Url url;
  Header header;
  std::string body;
  std::optional<ChosenProxy> proxy;  // none: direct
  std::chrono::milliseconds timeout{0};
  bool insecure = false;
  bool http11Only = false;
  CURLSH* share = nullptr;  // connections, DNS and TLS sessions of the client
  std::shared_ptr<const void> keepAlive;  // keeps `share` alive as long as the transfer
  cancel::ScopePtr scope;
};

struct ResponseHead {
  int statusCode = 0;
  std::string status;
  std::string proto;
  Header header;
  std::int64_t contentLength = -1;
  std::string redirectUrl;  // the resolved Location of a redirect, or empty
};

// Sends the request; the error is the transfer's own text (no URL prefix),
// with no credential of the proxy in it.
[[nodiscard]] Result<std::pair<ResponseHead, std::shared_ptr<Body>>> startTransfer(TransferSpec setup);

}  // namespace rix::common::http::internal
