// Registry paths come from settings, the verify cache and command lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/registry/path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = rix::common::registry::parseKeyPath(text);
  auto value = rix::common::registry::parseValuePath(text);
  // A value path is a key path whose last segment names the value.
  if (value && !key) std::abort();
  if (value) {
    if (value->name.empty() || value->name.find('\\') != std::string::npos || value->name.find('/') != std::string::npos) {
      std::abort();
    }
    if (value->key.hive != key->hive) std::abort();
  }
  if (key && key->subPath.find('/') != std::string::npos) std::abort();
  return 0;
}
