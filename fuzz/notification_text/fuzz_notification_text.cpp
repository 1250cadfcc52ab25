// Feed titles and summaries come from the network.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/announcements.h"
#include "common/html/entities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string decoded = rix::common::html::UnescapeString(text);
  // Text without references comes back unchanged; no reference grows
  // longer than its name allows.
  if (text.find('&') == std::string_view::npos && decoded != text) std::abort();
  if (decoded.size() > 2 * text.size() + 4) std::abort();
  const std::string plain = rix::sync::commands::sanitizeNotificationText(text);
  if (plain.size() > decoded.size()) std::abort();
  return 0;
}
