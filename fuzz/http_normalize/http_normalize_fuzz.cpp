// URL and ETag normalisation and the cache and save names derived from
// them, proxy values, and response header blocks, fed with arbitrary text:
// input is "<url>\n<etag>\n<proxy server>\n<header lines>...". Checks that
// URL normalising is stable, that cache names stay one flat file name under
// their URL's prefix and no other URL's, that a saved file's name never
// leaves its directory, and that a response head is only complete with a
// final status.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/http/head_parser.h"
#include "common/http/normalize.h"
#include "common/http/proxy.h"
#include "common/http/save.h"
#include "common/url/url.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string_view takeLine(std::string_view& rest) {
  auto nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rix::common::http;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view url = takeLine(rest);
  std::string_view etag = takeLine(rest);
  std::string_view proxyServer = takeLine(rest);

  std::string tag = normalizeEtag(etag);
  check(tag.empty() || (tag.front() != '"' && tag.back() != '"'));

  if (auto normalized = normalizeURL(url)) {
    auto again = normalizeURL(*normalized);
    check(again.has_value() && *again == *normalized);
    check(normalized->find('#') == std::string::npos);
    std::string name = cacheFileName(*normalized, tag);
    std::string prefix = cacheFilePrefix(*normalized);
    check(name.starts_with(prefix));
    check(name.find_first_of("<>:\"/\\|?*") == std::string::npos);
    // The separator is the first "__": no longer URL can share the prefix.
    check(prefix.find("__") == prefix.size() - 2);
  }

  std::string saveName = fileNameFromURL(url);
  check(!saveName.empty() && saveName != "." && saveName != "..");
  check(saveName.find_first_of("/\\") == std::string::npos);

  for (std::string_view scheme : {"http", "https", "ftp"}) {
    if (auto server = selectProxyServer(proxyServer, scheme)) check(!server->empty());
  }
  if (auto proxy = rix::common::url::Parse(normalizeProxyAddress(proxyServer))) {
    (void)checkProxyAddress(*proxy, "the proxy setting");
  }

  rix::common::http::internal::HeadParser head(!tag.empty());
  while (!rest.empty()) head.feed(takeLine(rest));
  if (head.complete()) check(head.statusCode() >= 200);
  for (const auto& [name, value] : head.header().fields()) check(!name.empty());
  return 0;
}
