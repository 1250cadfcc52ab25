#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace rix::platform {

void adviseLargeBuffer(void* data, std::size_t size) {
  constexpr std::uintptr_t kLargePage = 2u << 20;
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kLargePage - 1);
  if (end <= begin) return;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace rix::platform
