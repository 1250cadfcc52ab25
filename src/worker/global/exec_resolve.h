// How a worker's command becomes the file to start. PATH is never searched:
// a command is an explicit path that passes the trust check, a Windows
// system tool taken from the System32 directory, or a Node.js tool the
// manager installed, taken from the managed directories.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"

namespace rix::sync::worker::global {

// The full path to start for a command text (trimmed first):
//   a path (isPathLike)          resolveExistingExecutable, then the trust check
//   cmd, powershell, pwsh, where, certutil, findstr, robocopy (bare, ".exe"
//   optional, any case)          resolveSystem32Tool
//   node, npm, npx (bare, ".exe", and ".cmd" for npm and npx)
//                                resolveManagedRIXTool, then the trust check
// Any other bare name is refused.
[[nodiscard]] Result<std::string> resolveWorkerCommand(std::string_view command);

// An absolute path, or a text holding a slash or a backslash.
bool isPathLike(std::string_view text);

// The path cleaned; when its last element has no '.', also that path with
// ".exe" and with ".cmd". The first that exists.
[[nodiscard]] Result<std::string> resolveExistingExecutable(std::string_view path);

// <SystemRoot>\System32\<name>, ".exe" added to a name without extension,
// when it exists.
[[nodiscard]] Result<std::string> resolveSystem32Tool(std::string_view name);

// The first existing file of a managed Node.js tool, after the settings
// `root` and `active_version`.
[[nodiscard]] Result<std::string> resolveManagedRIXTool(std::string_view name);

// For each file in order: <root>\v<version>\<file> (with a version and a
// root other than "" and "."), then <parent>\.nodejs\<file>,
// <parent>\.shim\<file> and <parent>\.link\nodejs\<file> (with a parent
// other than "" and ".").
std::vector<std::string> managedToolCandidates(std::string_view root, std::string_view parent,
                                               std::string_view version, std::span<const std::string_view> files);

// The first candidate that exists; `label` names the tool otherwise.
[[nodiscard]] Result<std::string> firstExisting(std::span<const std::string> candidates, std::string_view label);

}  // namespace rix::sync::worker::global
