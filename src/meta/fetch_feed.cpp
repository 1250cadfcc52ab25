/*
 * Downloads one feed body through the shared HTTP client and closes the body on every return. A
 * redirect's final URL is judged before the status code. Bodies over kMaxFeedBytes are refused
 * both by their declared length and while reading.
 */
#include "meta/fetch_feed.h"

#include <array>

#include <fmt/format.h>

#include "common/http/client.h"

namespace rix::sync::meta {
namespace {

// Closes the body on every way out.
struct BodyCloser {
  common::http::Body& body;
  ~BodyCloser() { body.close(); }
};

}  // namespace

Result<std::string> FetchFeed(std::string_view url, const common::http::Inputs& inputs,
                              const std::function<Status(std::string_view)>& checkFinal) {
  ASSIGN_OR_RETURN(common::http::HttpRequest request, common::http::makeRequest("GET", url));
  ASSIGN_OR_RETURN(common::http::HttpResponse response, common::http::Request(std::move(request), inputs));
  BodyCloser closer{*response.body};
  // This runs before the status check, so an untrusted final URL is reported even when it answered
  // with an error.
  if (!response.url.empty() && response.url != url) TRY(checkFinal(response.url));
  if (response.statusCode < 200 || response.statusCode > 299) {
    return fail(Error(fmt::format("unexpected status code: {}", response.statusCode)));
  }
  if (response.contentLength > static_cast<std::int64_t>(kMaxFeedBytes)) {
    return fail(Error(fmt::format("feed larger than {} bytes", kMaxFeedBytes)));
  }
  std::string body;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    ASSIGN_OR_RETURN(std::size_t n, response.body->read(buffer));
    if (n == 0) break;
    // The limit is checked before appending, so the body never grows past it.
    if (body.size() + n > kMaxFeedBytes) return fail(Error(fmt::format("feed larger than {} bytes", kMaxFeedBytes)));
    body.append(buffer.data(), n);
  }
  return body;
}

}  // namespace rix::sync::meta
