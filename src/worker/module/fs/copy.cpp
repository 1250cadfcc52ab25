/*
 * Copies single files and whole directory trees, and moves them, picking free "copy" names where a
 * destination is taken. copyRecursive first refuses a destination that lies inside its source
 * directory, then calls copyItem. copyItem copies files through copyFile in fixed-size chunks and
 * walks directories child by child in name order. A Chain of the directories currently being read
 * and written is shared down the recursion, so a linked directory that leads back into the tree is
 * refused. moveRecursive tries a plain rename and otherwise falls back to a full copy followed by
 * removing the source.
 */
#include "worker/module/fs/copy.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/directories.h"
#include "platform/local_time.h"
#include "platform/os_error.h"
#include "platform/path_style.h"
#include "platform/read_file.h"
#include "platform/write_file.h"

namespace rix::sync::worker::module {
namespace {

namespace fs = std::filesystem;
using common::errors::Kind;
using platform::pathError;

// Chunk size for each read and write in copyFile: 256 KiB.
constexpr size_t kCopyBuffer = 256 * 1024;

bool missing(const fs::path& path) {
  std::error_code ec;
  (void)fs::symlink_status(path, ec);
  // Only a "no such file" error counts as missing; a permission or other error treats the path as
  // taken.
  return ec == std::errc::no_such_file_or_directory;
}

// Keeps only the owner, group and other rwx bits and drops the set-id and sticky bits.
unsigned permissionBits(fs::file_status st) { return static_cast<unsigned>(st.permissions()) & 0777u; }

std::string localStamp() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const platform::LocalTime t = platform::toLocalTime(now);
  // Gives a YYYYMMDD_HHMMSS stamp in local time, floored to whole seconds.
  return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

Error intoItself(const fs::path& source, const fs::path& destination) {
  return Error(fmt::format("copy {} {}: cannot copy a directory into itself", source.string(), destination.string()),
               Kind::InvalidArgument);
}

// Whether `inner` is `outer` or lies below it, both resolved as far as
// they exist.
bool within(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path in = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  // The outer path must exist to be made canonical, while the inner one may not exist yet and is
  // resolved only as far as it goes.
  const fs::path out = fs::canonical(outer, ec);
  if (ec) return false;
  // Compares path elements rather than characters: /a/b contains /a/b/c but not /a/bc. An error
  // resolving either path gives false.
  return std::mismatch(out.begin(), out.end(), in.begin(), in.end()).first == out.end();
}

Status copyFile(const fs::path& source, const fs::path& destination, unsigned mode) {
  // The source is opened before any directory is created, so an unreadable source leaves no new
  // folders behind.
  ASSIGN_OR_RETURN(platform::FileReader in, platform::FileReader::open(source));
  if (destination.has_parent_path()) TRY(platform::createDirectories(destination.parent_path(), 0755));
  ASSIGN_OR_RETURN(platform::FileWriter out, platform::FileWriter::create(destination, mode));
  auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBuffer);
  for (;;) {
    ASSIGN_OR_RETURN(size_t n, in.read(std::span<char>(buffer.get(), kCopyBuffer)));
    // A zero-byte read marks the end of the file.
    if (n == 0) break;
    TRY(out.write(std::span<const char>(buffer.get(), n)));
  }
  // close reports its own status, so a failure while flushing still fails the copy.
  return out.close();
}

// The directories being read from and written to on the way down; a source
// directory that is one of them (through a link, or the destination inside
// the source) would be copied without end.
using Chain = std::vector<fs::path>;

Status copyItem(const fs::path& source, const fs::path& destination, bool overwrite, Chain& chain) {
  std::error_code ec;
  // fs::status follows links, so a link to a directory is copied as a directory.
  const fs::file_status st = fs::status(source, ec);
  if (ec) return std::unexpected(pathError("stat", source, ec));

  if (!fs::is_directory(st)) {
    fs::path target = destination;
    // Copying a.txt onto an existing folder d writes d/a.txt.
    if (fs::is_directory(target, ec)) target /= source.filename();
    if (!missing(target)) {
      if (!overwrite) {
        target = uniqueFilePath(target);
      } else {
        // Deleting the destination must not delete the source.
        if (fs::equivalent(source, target, ec)) {
          return common::errors::fail(fmt::format("copy {} {}: source and destination are the same file",
                                                  source.string(), target.string()),
                                      Kind::InvalidArgument);
        }
        // remove returning false with no error code means nothing was there, which is fine.
        if (!fs::remove(target, ec) && ec) return std::unexpected(pathError("remove", target, ec));
      }
    }
    return copyFile(source, target, permissionBits(st));
  }

  for (const fs::path& seen : chain) {
    // A source that is the same directory as one already being read or written higher up would be
    // copied into itself forever.
    if (fs::equivalent(source, seen, ec)) return std::unexpected(intoItself(source, destination));
  }
  // The destination takes the source's permission bits and may already exist, in which case the
  // contents are merged into it.
  TRY(platform::createDirectories(destination, permissionBits(st)));
  chain.push_back(source);
  chain.push_back(destination);

  std::vector<fs::path> children;
  for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
    children.push_back(it->path().filename());
  }
  if (ec) return std::unexpected(pathError("open", source, ec));
  std::sort(children.begin(), children.end());
  for (const fs::path& name : children) TRY(copyItem(source / name, destination / name, overwrite, chain));

  // Removes this level's source and destination again, so sibling directories are checked only
  // against their own ancestors.
  chain.resize(chain.size() - 2);
  return {};
}

}  // namespace

fs::path uniqueFilePath(const fs::path& path) {
  if (missing(path)) return path;
  // A path that ends in a separator has no filename, so its parent names the item.
  const fs::path file = path.has_filename() ? path : path.parent_path();
  const std::string name = file.filename().string();
  // The last dot splits the stem from the extension: "a.tar.gz" gives "a.tar copy.gz", and a name
  // with no dot, such as "notes", gives "notes copy".
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  const fs::path dir = file.parent_path();

  fs::path candidate = dir / platform::pathFromUtf8(fmt::format("{} copy{}", stem, extension));
  if (missing(candidate)) return candidate;
  for (int n = 2; n <= 999; ++n) {
    candidate = dir / platform::pathFromUtf8(fmt::format("{} copy {}{}", stem, n, extension));
    if (missing(candidate)) return candidate;
  }
  // After 999 tries the time-stamped name is returned without checking whether it exists.
  return dir / platform::pathFromUtf8(fmt::format("{} copy {}{}", stem, localStamp(), extension));
}

Status copyRecursive(const fs::path& source, const fs::path& destination, bool overwrite) {
  std::error_code ec;
  // Only a directory source can contain its destination; the check uses resolved paths and runs
  // before anything is written.
  if (fs::is_directory(source, ec) && within(destination, source)) {
    return std::unexpected(intoItself(source, destination));
  }
  Chain chain;
  return copyItem(source, destination, overwrite, chain);
}

Status moveRecursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::rename(source, destination, ec);
  if (!ec) return {};
  // Runs when rename fails for any reason; files already at the destination are replaced.
  TRY(copyRecursive(source, destination, true));
  // The source is removed only after the whole copy has succeeded.
  fs::remove_all(source, ec);
  if (ec) return std::unexpected(pathError("remove", source, ec));
  return {};
}

}  // namespace rix::sync::worker::module
