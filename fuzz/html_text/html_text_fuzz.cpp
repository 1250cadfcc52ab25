// Workers decode and strip text taken from feeds and web pages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/html/entities.h"
#include "worker/module/html/strip_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string stripped = rix::sync::worker::module::stripTags(text);
  // Stripping only removes, and leaves nothing that a second pass would.
  if (stripped.size() > text.size()) std::abort();
  if (rix::sync::worker::module::stripTags(stripped) != stripped) std::abort();
  if (text.find('<') == std::string_view::npos && stripped != text) std::abort();
  const std::string decoded = rix::common::html::UnescapeString(stripped);
  if (stripped.find('&') == std::string::npos && decoded != stripped) std::abort();
  return 0;
}
