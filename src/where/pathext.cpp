/*
 * Builds the executable-extension list from PATHEXT once and tests a path's extension against it.
 * The list is cached in a function-local static, which a namespace-scope reference fills at
 * start-up.
 */
#include "common/text/text.h"
#include "fsutil/fsutil.h"
#include "platform/environment.h"
#include "where/where.h"

namespace rix::sync::where {

std::vector<std::string> parsePathExt(std::optional<std::string_view> pathext) {
  std::vector<std::string> out;
  if (pathext) {
    // E.g. ".EXE; ;.Bat" becomes ".exe" and ".bat"; the blank middle part is dropped.
    for (const std::string& part : common::text::split(common::text::toLower(*pathext), ";")) {
      std::string_view ext = common::text::trimSpace(part);
      if (!ext.empty()) out.emplace_back(ext);
    }
  }
  if (out.empty()) out = {".exe", ".cmd", ".com", ".bat"};
  return out;
}

const std::vector<std::string>& ExecutableExtensions() {
  static const std::vector<std::string> extensions = parsePathExt(platform::Getenv("PATHEXT"));
  return extensions;
}

namespace {
// Read at process start, so a later change of PATHEXT has no effect.
[[maybe_unused]] const std::vector<std::string>& readAtStart = ExecutableExtensions();
}  // namespace

bool isExecutableExtension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  std::string_view ext;
  // A dot before the last separator is not an extension: "a.d/tool" gives an empty one.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) ext = path.substr(dot);
  for (const std::string& entry : ExecutableExtensions()) {
    if (ext == entry || fsutil::Match(entry, ext)) return true;
  }
  return false;
}

}  // namespace rix::sync::where
