// Registry paths and value names come from worker scripts; the raw bytes of
// values of unnamed types come from the registry itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "common/text/text.h"
#include "worker/module/registry/path.h"
#include "worker/module/registry/values.h"

using rix::platform::RegistryHive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto path = rix::sync::worker::module::parseRegistryPath(text);
  if (path) {
    // Only the three roots, and a key path that names keys below them.
    if (path->hive != RegistryHive::CurrentUser && path->hive != RegistryHive::LocalMachine &&
        path->hive != RegistryHive::ClassesRoot) {
      std::abort();
    }
    if (path->keyPath.find('/') != std::string::npos || path->keyPath.find('\0') != std::string::npos) std::abort();
    // The key path is the end of the input, right after the root's separator.
    std::string normalized(rix::common::text::trimSpace(text));
    std::replace(normalized.begin(), normalized.end(), '/', '\\');
    if (!normalized.ends_with("\\" + path->keyPath)) std::abort();
  }
  auto name = rix::sync::worker::module::checkValueName(text);
  if (name && text.find('\0') != std::string_view::npos) std::abort();

  auto items = rix::sync::worker::module::decodeUtf16MultiSz(std::span<const uint8_t>(data, size));
  if (items) {
    if (items->empty() || size < 4 || size % 2 != 0) std::abort();
    for (const std::string& item : *items) {
      if (item.empty()) std::abort();
    }
  }
  return 0;
}
