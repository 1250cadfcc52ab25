// Writing large buffers to files in moderate pieces.
#pragma once

#include <cstdio>
#include <string_view>

namespace rix::common::http {

// Writes all of `data` to an unbuffered file in pieces of at most 256 KiB; false with errno set
// when a piece could not be written whole. A single huge write makes the
// kernel back the file with 2 MiB page-cache blocks, which a busy machine
// is slow to hand out; pieces of this size are filled from memory that was
// just freed, as a transfer's own writes are.
[[nodiscard]] bool writeInPieces(std::FILE* file, std::string_view data);

}  // namespace rix::common::http
