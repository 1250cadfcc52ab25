/*
 * Writes a buffer to a stdio file as a loop of fwrite calls, each of at most 256 KiB.
 */
#include "common/http/write_pieces.h"

#include <algorithm>

namespace rix::common::http {

bool writeInPieces(std::FILE* file, std::string_view data) {
  constexpr std::size_t kPiece = 256 * 1024;
  while (!data.empty()) {
    std::size_t n = std::min(data.size(), kPiece);
    // A short write stops the loop at once, and the part of that piece already written stays in
    // the file.
    if (std::fwrite(data.data(), 1, n, file) != n) return false;
    data.remove_prefix(n);
  }
  return true;
}

}  // namespace rix::common::http
