// Feed documents from the network: both readers either give entries or
// refuse the document, and every entry's texts come out trimmed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text/text.h"
#include "news/news.h"
#include "update/releases.h"

namespace {

bool trimmed(std::string_view s) { return rix::common::text::trimSpace(s).size() == s.size(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view document(reinterpret_cast<const char*>(data), size);
  if (auto entries = rix::sync::news::ParseEntries(document)) {
    for (const auto& e : *entries) {
      if (!trimmed(e.Title) || !trimmed(e.Description) || !trimmed(e.URL)) __builtin_trap();
    }
  }
  if (auto releases = rix::sync::update::ParseReleaseFeed(document)) {
    for (const auto& r : *releases) {
      if (!trimmed(r.Version) || !trimmed(r.URL)) __builtin_trap();
    }
  }
  (void)rix::sync::news::parseRSSDate(document.substr(0, 64));
  return 0;
}
