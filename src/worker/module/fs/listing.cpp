/*
 * Lists a directory as DirectoryEntry records, sorting names at each level. On request it recurses
 * into subdirectories, which are found without following links.
 */
#include "worker/module/fs/listing.h"

#include <algorithm>

#include "platform/os_error.h"

namespace rix::sync::worker::module {
namespace {

namespace fs = std::filesystem;

std::int64_t sizeOf(const fs::path& path, fs::file_status st) {
  std::error_code ec;
  std::uintmax_t size = 0;
  if (fs::is_regular_file(st)) {
    size = fs::file_size(path, ec);
  } else if (fs::is_symlink(st)) {
    // For a link, the size is the length of its stored target in native path characters; any read
    // error gives 0.
    size = fs::read_symlink(path, ec).native().size();  // what the link itself holds
  }
  return ec ? 0 : static_cast<std::int64_t>(size);
}

Status list(const fs::path& dir, const fs::path& shown, bool recursive, std::vector<DirectoryEntry>& out) {
  std::error_code ec;
  std::vector<fs::path> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename());
  }
  if (ec) return std::unexpected(platform::pathError("open", dir, ec));
  std::sort(names.begin(), names.end());
  for (const fs::path& name : names) {
    const fs::path path = dir / name;
    // symlink_status keeps links from being recursed into. A status error leaves the entry as a
    // zero-size non-directory.
    const fs::file_status st = fs::symlink_status(path, ec);
    DirectoryEntry entry;
    entry.name = name.string();
    entry.path = (shown / name).lexically_normal().generic_string();
    entry.isDir = !ec && fs::is_directory(st);
    entry.size = ec || entry.isDir ? 0 : sizeOf(path, st);
    out.push_back(std::move(entry));
    // shown grows alongside dir, so every entry's path begins with the path the caller passed in.
    if (recursive && out.back().isDir) TRY(list(path, shown / name, recursive, out));
  }
  return {};
}

}  // namespace

Result<std::vector<DirectoryEntry>> readDirectory(const fs::path& dir, bool recursive) {
  std::vector<DirectoryEntry> out;
  TRY(list(dir, dir, recursive, out));
  return out;
}

}  // namespace rix::sync::worker::module
