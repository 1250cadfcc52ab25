// Command-line times: any text either parses into a well-formed time or is
// refused.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/date_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace std::chrono;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = rix::sync::commands::parseRFC3339(text);
  if (parsed) {
    if (parsed->fraction < 0ns || parsed->fraction >= 1s) __builtin_trap();
    if (abs(parsed->offset) >= 24h) __builtin_trap();
  }
  return 0;
}
