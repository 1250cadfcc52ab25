// Addresses come from whatever a worker was given to check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/email/email.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = rix::common::email::ValidFormat(text);
  // A valid mailbox has an at sign; and a line that matches keeps matching
  // with another line before it.
  if (valid && text.find('@') == std::string_view::npos) std::abort();
  if (valid && !rix::common::email::ValidFormat("x\n" + std::string(text))) std::abort();
  return 0;
}
