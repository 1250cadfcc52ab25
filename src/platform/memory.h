// Memory the program asks of the system directly, and hints about how it
// uses its memory.
#pragma once

#include <cstddef>

#include "common/errors/errors.h"

namespace rix::platform {

// Asks for large pages behind a big buffer that is about to be filled, so
// that filling it costs a few page faults rather than one per small page.
// Only whole large pages inside the range are affected; a refusal is
// harmless and ignored.
void adviseLargeBuffer(void* data, std::size_t size);

// A block of pages taken straight from the system and given straight back
// when the block goes. The allocator may keep freed memory for later, so a
// buffer that is released piece by piece while its content is copied
// elsewhere uses these to keep the two from adding up. Pages are only
// backed by memory once written.
class SystemPages {
 public:
  // Fails when the system has no room for `size` bytes.
  [[nodiscard]] static Result<SystemPages> allocate(std::size_t size);

  SystemPages() = default;  // no pages

  SystemPages(SystemPages&& other) noexcept;
  SystemPages& operator=(SystemPages&& other) noexcept;
  SystemPages(const SystemPages&) = delete;
  SystemPages& operator=(const SystemPages&) = delete;
  ~SystemPages();

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  SystemPages(char* data, std::size_t size) : data_(data), size_(size) {}
  void release();

  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace rix::platform
