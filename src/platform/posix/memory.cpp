/*
 * Supplies memory from the system's page allocator and gives the kernel a large-page hint.
 * SystemPages maps private, anonymous, read-write memory and unmaps it on release.
 * adviseLargeBuffer asks for huge pages on the whole aligned 2 MiB spans inside a buffer.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

namespace rix::platform {

void adviseLargeBuffer(void* data, std::size_t size) {
  // 2 << 20 is 2 MiB. begin rounds the start up to that boundary and end rounds the buffer's end
  // down to it. For example, data at 0x1000 with 5 MiB gives begin 2 MiB and end 4 MiB, so one 2
  // MiB span is advised.
  constexpr std::uintptr_t kLargePage = 2u << 20;
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kLargePage - 1);
  // A buffer that holds no whole aligned large page gets no advice at all.
  if (end <= begin) return;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

Result<SystemPages> SystemPages::allocate(std::size_t size) {
  // A zero size maps nothing and returns an empty null block; release then skips munmap.
  if (size == 0) return SystemPages(nullptr, 0);
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return std::unexpected(Error("out of memory"));
  return SystemPages(static_cast<char*>(p), size);
}

void SystemPages::release() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace rix::platform
