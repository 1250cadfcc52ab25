// Executable lookup on the search path (PATH), the way the tool finds
// programs for workers: exact names, then "name.*" one directory level
// below each search-path entry.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"

namespace rix::sync::where {

// The executable extensions: PATHEXT at process start, lower-cased, split at
// ';', blank parts dropped; ".exe", ".cmd", ".com", ".bat" when none remain.
const std::vector<std::string>& ExecutableExtensions();
std::vector<std::string> parsePathExt(std::optional<std::string_view> pathext);

// The extension of `path` (from the last '.' after the last '/' or '\')
// equals an executable extension, or matches one taken as a pattern. Case
// matters: the list is lower case.
bool isExecutableExtension(std::string_view path);

struct Options {
  // Also look in the real directory behind a search-path entry that is, or
  // runs through, a symbolic link.
  bool followSymlinks = false;
  // Found paths matching any of these patterns are dropped.
  std::vector<std::string> except;
  // Limit of the whole search; zero means five seconds. It is checked once
  // per search-path entry.
  std::chrono::nanoseconds timeout{0};
};

// Every match of the last path element of `name`, in search order, each
// path once. Fails with "not found" when nothing matches and with
// "operation timed out" when the limit passes. The search always globs one
// level below each entry and always returns every match, so a caller's
// "recursive" and "all" choices change nothing.
//
// The search path is PATH split at the host's list separator (':' here,
// ';' on Windows), empty entries kept (they name the working directory);
// %NAME% references in an entry are expanded.
[[nodiscard]] Result<std::vector<std::string>> Find(std::string_view name, const Options& options = {});

}  // namespace rix::sync::where
