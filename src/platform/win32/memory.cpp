#include "platform/memory.h"

#include <windows.h>

#include <utility>

namespace rix::platform {

// Large pages exist here only for memory allocated with them, by a process
// holding the lock-pages privilege; memory already allocated cannot be
// switched over, so the system refuses every such hint and there is nothing
// to ask.
void adviseLargeBuffer(void* /*data*/, std::size_t /*size*/) {}

Result<SystemPages> SystemPages::allocate(std::size_t size) {
  if (size == 0) return SystemPages(nullptr, 0);
  // Committed pages are charged to the commit limit now but take physical
  // memory only when first written.
  void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) return std::unexpected(Error("out of memory"));
  return SystemPages(static_cast<char*>(p), size);
}

void SystemPages::release() {
  if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace rix::platform
