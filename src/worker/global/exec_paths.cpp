/*
 * Turns the environment and settings into the directories that command resolution uses, and takes
 * paths apart as plain text. extensionOf and isAtOrBelow work on text alone, without touching the
 * file system, so their results depend only on spelling and case.
 */
#include "worker/global/exec_paths.h"

#include <filesystem>

#include "common/fs/clean_path.h"
#include "common/text/text.h"
#include "platform/environment.h"
#include "platform/path_style.h"

namespace rix::sync::worker::global {

using common::text::toLower;
using common::text::trimSpace;

std::string systemRoot() {
  std::string root(trimSpace(platform::Getenv("SystemRoot").value_or("")));
  return root.empty() ? std::string("C:\\Windows") : root;
}

std::string managedInstallRoot(const common::settings::Settings& settings) {
  const std::string expanded =
      platform::ExpandReferences(trimSpace(settings.Root), platform::ReferenceForm::Percent);
  return common::fs::CleanPath(expanded);
}

std::string managedActiveVersion(const common::settings::Settings& settings) {
  std::string_view version = trimSpace(settings.ActiveVersion);
  // Only one "v" is removed: "  v18.2 " becomes "18.2", and "vv1" becomes "v1".
  if (version.starts_with('v')) version.remove_prefix(1);
  return std::string(version);
}

std::string lastElement(std::string_view path) { return platform::pathFromUtf8(path).filename().string(); }

std::string extensionOf(std::string_view path) {
  const std::string last = lastElement(path);
  const size_t dot = last.rfind('.');
  // A last element of ".profile" gives ".profile", because its only dot is at position 0.
  return dot == std::string::npos ? std::string() : last.substr(dot);
}

bool isAtOrBelow(std::string_view path, std::string_view dir) {
  const std::string p = toLower(path), d = toLower(dir);
  // The character after `dir` must be the separator, so with '/' as the separator "/A/b" counts as
  // below "/a" but "/ab" does not.
  return p == d || (p.size() > d.size() && p.starts_with(d) && p[d.size()] == std::filesystem::path::preferred_separator);
}

}  // namespace rix::sync::worker::global
