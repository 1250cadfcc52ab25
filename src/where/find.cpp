/*
 * Looks up an executable name along PATH. Find expands %NAME% references in each PATH entry and
 * hands the entry to one Search. Search checks the exact name, then "name.*" one level below, and
 * when asked the same pattern in the real directory behind a linked entry. report keeps the first
 * sighting of each path in order, and take drops paths matching an except pattern. The time limit
 * is checked before each entry, and an exceeded limit discards what was found.
 */
#include <algorithm>
#include <filesystem>
#include <set>

#include "common/fs/clean_path.h"
#include "common/text/text.h"
#include "fsutil/fsutil.h"
#include "platform/environment.h"
#include "platform/path_style.h"
#include "where/where.h"

namespace rix::sync::where {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::nanoseconds kDefaultTimeout = std::chrono::seconds(5);

std::string join(std::string_view dir, std::string_view name) {
  // An empty directory stands for the working directory, so only the cleaned name is returned, a
  // path relative to it.
  if (dir.empty()) return common::fs::CleanPath(std::string(name));
  return common::fs::CleanPath(std::string(dir) + "/" + std::string(name));
}

// The last element of a path; "." for an empty one, "/" for the root.
std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Only '/' separates here; e.g. "a/b/" gives "b" and "///" gives "/".
  if (path.empty()) return ".";
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Names in `dir` matching `pattern`, sorted; nothing when `dir` is not a
// directory (links followed) or cannot be listed.
std::vector<std::string> listMatching(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!fs::is_directory(rix::platform::pathFromUtf8(dir.empty() ? "." : dir), ec)) return names;
  fs::directory_iterator it(rix::platform::pathFromUtf8(dir.empty() ? "." : dir), ec);
  // An error while listing ends the loop with the names read so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (fsutil::Match(pattern, name)) names.push_back(std::move(name));
  }
  // Sorting gives each directory's matches a stable order whatever order the file system lists
  // them in.
  std::sort(names.begin(), names.end());
  return names;
}

// "dir/**/pattern" with "**" standing for exactly one path element: matches
// in the immediate subdirectories of `dir`, not in `dir` itself.
std::vector<std::string> globOneLevelBelow(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> out;
  // Every entry is tried as a subdirectory; plain files yield nothing because listMatching refuses
  // non-directories.
  for (const std::string& sub : listMatching(dir, "*")) {
    const std::string subdir = join(dir, sub);
    for (const std::string& name : listMatching(subdir, pattern)) out.push_back(join(subdir, name));
  }
  return out;
}

bool existsNoFollow(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as present.
  return fs::symlink_status(rix::platform::pathFromUtf8(path), ec).type() != fs::file_type::not_found;
}

class Search {
 public:
  explicit Search(std::string name) : name_(std::move(name)) {}

  void inDirectory(const std::string& dir, bool followSymlinks) {
    const std::string exact = join(dir, name_);
    // The exact name counts only when it carries an executable extension itself: "tool.exe" can
    // match here, while a bare "tool" is found only through the glob below.
    if (existsNoFollow(exact) && fsutil::isExecutable(exact) && isExecutableExtension(name_)) report(exact);

    const std::string pattern = name_ + ".*";
    // A name that already has a dot, such as "tool.exe", is not globbed as "tool.exe.*".
    if (common::text::trimSpace(name_).find('.') == std::string_view::npos) {
      for (const std::string& match : globOneLevelBelow(dir, pattern)) {
        if (fsutil::isExecutable(match) || isExecutableExtension(match) || isExecutableExtension(name_)) report(match);
      }
    }
    if (followSymlinks) throughLink(dir, pattern);
  }

  std::vector<std::string> take(const std::vector<std::string>& except) && {
    // Except patterns are matched against the whole reported path, not just the file name.
    std::erase_if(found_, [&](const std::string& path) {
      return std::any_of(except.begin(), except.end(),
                         [&](const std::string& pattern) { return fsutil::Match(pattern, path); });
    });
    return std::move(found_);
  }

 private:
  // A directory reached through a symbolic link is also listed at its real
  // place; matches are reported under the name the search path gave.
  void throughLink(const std::string& dir, const std::string& pattern) {
    std::error_code ec;
    const fs::path abs = fs::absolute(rix::platform::pathFromUtf8(dir.empty() ? "." : dir), ec);
    if (ec) return;
    const fs::path resolved = fs::canonical(abs, ec);
    // Equal cleaned paths mean no link lies on the way, so the real directory would only repeat
    // the listing above.
    if (ec || common::fs::CleanPath(abs.string()) == common::fs::CleanPath(resolved.string())) return;
    for (const std::string& entry : listMatching(resolved.string(), pattern)) {
      const std::string reported = join(dir, entry);
      if (fsutil::isExecutable((resolved / rix::platform::pathFromUtf8(entry)).string()) || isExecutableExtension(reported) ||
          isExecutableExtension(name_)) {
        report(reported);
      }
    }
  }

  void report(const std::string& path) {
    // seen_ stops a path reached from two search-path entries, or by two routes, from appearing
    // twice.
    if (seen_.insert(path).second) found_.push_back(path);
  }

  std::string name_;
  std::vector<std::string> found_;
  std::set<std::string> seen_;
};

}  // namespace

Result<std::vector<std::string>> Find(std::string_view name, const Options& options) {
  const Clock::time_point start = Clock::now();
  const std::chrono::nanoseconds limit = options.timeout != std::chrono::nanoseconds::zero() ? options.timeout : kDefaultTimeout;

  // Only the last element of name is searched for: "bin/tool" looks for "tool" in every entry.
  Search search(baseName(name));
  const std::string path = platform::Getenv("PATH").value_or("");
  for (const std::string& entry : common::text::split(path, std::string(1, platform::PathListSeparator()))) {
    if (Clock::now() - start > limit) return common::errors::fail("operation timed out", common::errors::Kind::Timeout);
    search.inDirectory(platform::ExpandReferences(entry, platform::ReferenceForm::Percent), options.followSymlinks);
  }
  std::vector<std::string> found = std::move(search).take(options.except);
  if (found.empty()) return common::errors::fail("not found", common::errors::Kind::NotFound);
  return found;
}

}  // namespace rix::sync::where
