#include "platform/read_file.h"

#include <optional>
#include <string>

#include "platform/memory.h"

namespace rix::platform {

Result<std::string> ReadFile(const std::filesystem::path& path) {
  ASSIGN_OR_RETURN(FileReader reader, FileReader::open(path));
  // Read straight into the string, grown ahead of the data; the size is
  // a hint, as the file may change while it is read.
  std::string out;
  size_t used = 0;
  size_t capacity = static_cast<size_t>(reader.sizeHint()) + 1;
  std::optional<Error> failure;
  for (;;) {
    out.resize_and_overwrite(capacity, [&](char* buf, size_t) {
      adviseLargeBuffer(buf + used, capacity - used);
      while (used < capacity) {
        auto n = reader.read(std::span<char>(buf + used, capacity - used));
        if (!n) {
          failure = n.error();
          break;
        }
        if (*n == 0) break;
        used += *n;
      }
      return used;
    });
    if (failure) return std::unexpected(*failure);
    if (used < capacity) return out;
    capacity *= 2;
  }
}

}  // namespace rix::platform
