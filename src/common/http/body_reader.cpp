#include "common/http/body_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/memory.h"

namespace rix::common::http {

using errors::fail;

namespace {

// Room reserved up front from an announced length at most.
constexpr std::int64_t kMaxPresize = std::int64_t{1} << 30;
// Blocks for a body of unknown length start at one transfer buffer and
// double up to a bound, which is what the join may add to the body's size.
constexpr std::size_t kFirstBlock = 256 * 1024;
constexpr std::size_t kLargestBlock = 4 * 1024 * 1024;

Error noMemory() { return Error("response body does not fit in memory"); }

// Makes room for at least `capacity` bytes; false when the system refuses.
bool reserveRoom(std::string& content, std::size_t capacity) {
  try {
    content.reserve(capacity);
  } catch (const std::length_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  platform::adviseLargeBuffer(content.data() + content.size(), content.capacity() - content.size());
  return true;
}

struct Block {
  platform::SystemPages pages;
  std::size_t used = 0;
};

// Fills blocks until the body ends; `first` holds what was read already (a
// body that outgrew the room its announced length gave, which costs one
// copy of that part more).
Result<std::string> readInBlocks(Body& body, std::string first) {
  std::vector<Block> blocks;
  std::size_t total = first.size();
  std::size_t next = kFirstBlock;
  for (bool ended = false; !ended;) {
    auto pages = platform::SystemPages::allocate(next);
    if (!pages) return fail(noMemory());
    Block block{std::move(*pages)};
    next = std::min(next * 2, kLargestBlock);
    while (block.used < block.pages.size()) {
      ASSIGN_OR_RETURN(std::size_t n, body.read(std::span<char>(block.pages.data() + block.used,
                                                                 block.pages.size() - block.used)));
      if (n == 0) {
        ended = true;
        break;
      }
      block.used += n;
    }
    total += block.used;
    blocks.push_back(std::move(block));
  }

  std::string content;
  if (!reserveRoom(content, total)) return fail(noMemory());
  content.append(first);
  first = std::string();
  for (Block& block : blocks) {
    content.append(block.pages.data(), block.used);
    block.pages = platform::SystemPages();  // its pages go back now, not after the join
  }
  return content;
}

}  // namespace

Result<std::string> readBody(Body& body, std::int64_t announced) {
  if (announced <= 0) return readInBlocks(body, {});

  // One byte more than announced, so the end shows without growing.
  std::string content;
  std::size_t room = static_cast<std::size_t>(std::min(announced, kMaxPresize)) + 1;
  if (!reserveRoom(content, room)) return fail(noMemory());
  for (;;) {
    std::size_t used = content.size();
    if (used == content.capacity()) return readInBlocks(body, std::move(content));
    Result<std::size_t> n = 0;
    content.resize_and_overwrite(content.capacity(), [&](char* data, std::size_t size) {
      n = body.read(std::span<char>(data + used, size - used));
      return used + (n ? *n : 0);
    });
    if (!n) return fail(n.error());
    if (*n == 0) return content;
  }
}

}  // namespace rix::common::http
