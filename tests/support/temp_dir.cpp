/*
 * Creates a uniquely named, owner-only directory under the system temporary directory and removes
 * it with everything in it on destruction. It also offers helpers to write a file below it and to
 * read any file whole; write() joins onto path_, which only a successful constructor sets.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "platform/path_style.h"

namespace rix::testing {

TempDir::TempDir() {
  // A name nobody else holds: create_directory refuses one that exists.
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // Up to 100 random eight-hex-digit names are tried. Any create_directory failure, a taken name
  // included, just moves on to the next draw, and only after 100 failures does the constructor
  // throw.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / platform::pathFromUtf8(fmt::format("sync-test-{:08x}", random()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      // Permissions are narrowed to owner read, write and execute; a failure here is absorbed by
      // ec and the directory is still used.
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
      path_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("no fresh temporary directory under " + base.string());
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload swallows removal errors, so the destructor does not throw.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view content) const {
  std::filesystem::path p = path_ / platform::pathFromUtf8(relative);
  // Parents are created first because ofstream does not create directories; this overload throws
  // when they cannot be made.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return p;
}

std::string contentOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A stream that failed to open yields no characters, which is how an unreadable file comes back
  // empty.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace rix::testing
