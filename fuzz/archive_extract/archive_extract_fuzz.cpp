// Unpacking an archive never writes outside its destination, never through
// the link "link" that the destination holds to a directory beside it, and
// never makes a set-user-ID, set-group-ID or sticky file. The input is the
// archive; its first bytes choose the reader (ZIP, gzip-compressed tar,
// else plain tar).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "worker/module/archive/archive.h"

namespace fs = std::filesystem;

namespace {

// A directory of its own for the whole run: the destination, the trap the
// link leads to, and the input file. It goes when the run ends normally.
struct Sandbox {
  Sandbox() {
    std::string tmpl = (fs::temp_directory_path() / "fuzz-archive-extract-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

const fs::path& sandbox() {
  static const Sandbox box;
  return box.dir;
}

std::string_view extensionFor(std::string_view data) {
  if (data.starts_with("PK")) return ".zip";
  if (data.starts_with("\x1f\x8b")) return ".tgz";
  return ".tar";
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const fs::path dest = sandbox() / "dest";
  const fs::path trap = sandbox() / "trap";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(sandbox())) fs::remove_all(e.path(), ec);
  fs::create_directories(dest);
  fs::create_directories(trap);
  fs::create_directory_symlink("../trap", dest / "link");
  const fs::path archive = sandbox() / ("input" + std::string(extensionFor(input)));
  std::ofstream(archive, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));

  (void)rix::sync::worker::module::extractArchive(archive, dest);

  for (const auto& e : fs::directory_iterator(sandbox())) check(e.path() == dest || e.path() == trap || e.path() == archive);
  check(fs::is_empty(trap));
  for (fs::recursive_directory_iterator it(dest, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const fs::file_status st = fs::symlink_status(path, ec);
    check(!fs::is_symlink(st) || path == dest / "link");
    check((st.permissions() & (fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit)) == fs::perms::none);
  }
  return 0;
}
