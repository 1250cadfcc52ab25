/*
 * Move operations of SystemPages hand the block over and leave the source empty, so one object at
 * most releases a given block.
 */
#include "platform/memory.h"

#include <utility>

namespace rix::platform {

SystemPages::SystemPages(SystemPages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SystemPages& SystemPages::operator=(SystemPages&& other) noexcept {
  if (this != &other) {
    // Gives back this object's own block first, so it is not lost.
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SystemPages::~SystemPages() { release(); }

}  // namespace rix::platform
