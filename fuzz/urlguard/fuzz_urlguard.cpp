// URLs come from settings and from worker scripts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/text/text.h"
#include "common/url/url.h"
#include "common/urlguard/remote_url.h"
#include "common/urlguard/urlguard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rix::common;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // An allowed URL parses, with an http or https scheme and a host the
  // guard does not refuse.
  if (urlguard::ValidateRemoteHTTPURL("url", text)) {
    auto parsed = urlguard::internal::parseRemoteUrl(text::trimSpace(text));
    if (!parsed) std::abort();
    std::string scheme = text::toLower(parsed->url.scheme);
    if (scheme != "http" && scheme != "https") std::abort();
    if (text::trimSpace(parsed->host).empty() || urlguard::IsBlockedRemoteHost(parsed->host)) std::abort();
  }
  urlguard::IsBlockedRemoteHost(text);
  url::ParseIPv4(text);
  url::ParseIPv6(text);
  return 0;
}
