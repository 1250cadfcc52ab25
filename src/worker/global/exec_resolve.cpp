/*
 * Decides which program a command text may start, without searching PATH. A path-like text must
 * name an existing file, trying .exe and .cmd when it has no extension, and then passes the trust
 * check. A bare name is lowercased and matched against two fixed lists: system tools resolve to
 * System32 under SystemRoot, and managed tools resolve to the first existing candidate under the
 * install root or its parent before the trust check. Any other bare name is refused.
 */
#include "worker/global/exec_resolve.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "common/errors/format.h"
#include "common/fs/clean_path.h"
#include "common/settings/settings.h"
#include "common/text/text.h"
#include "fsutil/fsutil.h"
#include "platform/path_style.h"
#include "worker/global/exec_paths.h"
#include "worker/global/exec_trust.h"

namespace rix::sync::worker::global {
namespace {

using common::errors::fail;
using common::errors::Kind;
using common::fs::CleanPath;

constexpr std::array<std::string_view, 14> kSystemTools = {
    "cmd",      "cmd.exe",      "powershell", "powershell.exe", "pwsh",    "pwsh.exe",    "where",
    "where.exe", "certutil",    "certutil.exe", "findstr",      "findstr.exe", "robocopy", "robocopy.exe",
};

constexpr std::array<std::string_view, 8> kManagedTools = {
    "node", "node.exe", "npm", "npm.exe", "npm.cmd", "npx", "npx.exe", "npx.cmd",
};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::filesystem::path path;
  for (std::string_view part : parts) path /= platform::pathFromUtf8(part);
  return CleanPath(path.string());
}

// The files a managed tool may be installed as, in the order they are
// looked for, and the name it is reported by.
struct ToolFiles {
  std::vector<std::string_view> files;
  std::string_view label;
};

ToolFiles managedToolFiles(std::string_view name) {
  // Matching is by prefix, so "npm.cmd" and "npm" both look for npm.cmd before npm.exe. A name
  // matching no prefix gets no files, so firstExisting fails.
  if (name.starts_with("node")) return {{"node.exe"}, "node.exe"};
  if (name.starts_with("npm")) return {{"npm.cmd", "npm.exe"}, "npm"};
  if (name.starts_with("npx")) return {{"npx.cmd", "npx.exe"}, "npx"};
  return {{}, name};
}

// "." is what cleaning an empty root gives, so it counts as no directory.
bool usable(std::string_view dir) { return !dir.empty() && dir != "."; }

}  // namespace

bool isPathLike(std::string_view text) {
  // "bin/tool" and "C:\\x" are path-like, while "git" is not.
  return platform::pathFromUtf8(text).is_absolute() || text.find_first_of("/\\") != std::string_view::npos;
}

Result<std::string> resolveExistingExecutable(std::string_view path) {
  const std::string cleaned = CleanPath(path);
  std::vector<std::string> candidates = {cleaned};
  // Extensions are tried only when the last element has no dot, so "run.sh" is looked for only as
  // itself.
  if (lastElement(cleaned).find('.') == std::string::npos) {
    candidates.push_back(cleaned + ".exe");
    candidates.push_back(cleaned + ".cmd");
  }
  for (const std::string& candidate : candidates) {
    if (fsutil::Exists(candidate)) return candidate;
  }
  return fail(fmt::format("executable not found: {}", common::text::trimSpace(path)), Kind::NotFound);
}

Result<std::string> resolveSystem32Tool(std::string_view name) {
  std::string file(name);
  // "cmd" becomes cmd.exe, while "where.exe" is kept as it is.
  if (extensionOf(file).empty()) file += ".exe";
  const std::string candidate = join({systemRoot(), "System32", file});
  // Only a System32 directory with an absolute path is one: a relative one
  // would name a directory below wherever the tool was started.
  if (platform::pathFromUtf8(candidate).is_absolute() && fsutil::Exists(candidate)) return candidate;
  return fail(fmt::format("system tool not found: {}", candidate), Kind::NotFound);
}

std::vector<std::string> managedToolCandidates(std::string_view root, std::string_view parent,
                                               std::string_view version, std::span<const std::string_view> files) {
  std::vector<std::string> candidates;
  for (std::string_view file : files) {
    // The "v" removed by managedActiveVersion is added back. With files {npm.cmd, npm.exe},
    // version 18.2, root R and parent P, the order is R/v18.2/npm.cmd, P/.nodejs/npm.cmd,
    // P/.shim/npm.cmd, P/.link/nodejs/npm.cmd, and then the same four paths for npm.exe.
    if (!version.empty() && usable(root)) candidates.push_back(join({root, "v" + std::string(version), file}));
    if (usable(parent)) {
      candidates.push_back(join({parent, ".nodejs", file}));
      candidates.push_back(join({parent, ".shim", file}));
      candidates.push_back(join({parent, ".link", "nodejs", file}));
    }
  }
  return candidates;
}

Result<std::string> firstExisting(std::span<const std::string> candidates, std::string_view label) {
  for (const std::string& candidate : candidates) {
    if (fsutil::Exists(candidate)) return candidate;
  }
  return fail(fmt::format("RIX-managed {} not found under install/.nodejs/.shim/.link", label), Kind::NotFound);
}

Result<std::string> resolveManagedRIXTool(std::string_view name) {
  // Settings are read once, so the root and the version come from the same snapshot.
  const common::settings::Snapshot settings = common::settings::Global();
  const std::string root = managedInstallRoot(*settings);
  const ToolFiles tool = managedToolFiles(name);
  const std::vector<std::string> candidates =
      managedToolCandidates(root, common::fs::DirPath(root), managedActiveVersion(*settings), tool.files);
  return firstExisting(candidates, tool.label);
}

Result<std::string> resolveWorkerCommand(std::string_view text) {
  const std::string command(common::text::trimSpace(text));
  if (command.empty()) return fail("empty command");
  if (isPathLike(command)) {
    ASSIGN_OR_RETURN(std::string path, resolveExistingExecutable(command));
    TRY(ensureWorkerExecutableTrust(path));
    return path;
  }
  // Names are lowercased, so "CMD" and "Node.EXE" match the lists.
  const std::string name = common::text::toLower(lastElement(command));
  // System tools are returned without ensureWorkerExecutableTrust, unlike the other two kinds.
  if (listed(kSystemTools, name)) return resolveSystem32Tool(name);
  if (listed(kManagedTools, name)) {
    ASSIGN_OR_RETURN(std::string path, resolveManagedRIXTool(name));
    TRY(ensureWorkerExecutableTrust(path));
    return path;
  }
  return fail(fmt::format("bare command {} is not allowlisted; use an absolute path (PATH search disabled)",
                          common::errors::quote(command)));
}

}  // namespace rix::sync::worker::global
