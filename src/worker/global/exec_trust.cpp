/*
 * Decides whether a worker may start a file, judging only its cleaned path and its extension. A
 * path below System32 passes first, whatever its extension. Scripts are then checked against the
 * install root, which is read from the global settings on every call. Executables go to
 * Authenticode verification.
 */
#include "worker/global/exec_trust.h"

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "common/fs/clean_path.h"
#include "common/settings/settings.h"
#include "common/text/text.h"
#include "common/verify/authenticode.h"
#include "platform/path_style.h"
#include "worker/global/exec_paths.h"

namespace rix::sync::worker::global {

using common::errors::fail;
using common::fs::CleanPath;

bool isUnderRIXManagedRoots(std::string_view path) {
  const std::string root = managedInstallRoot(*common::settings::Global());
  if (root.empty() || root == ".") return false;
  const std::string cleaned = CleanPath(path);
  return isAtOrBelow(cleaned, root) || isAtOrBelow(cleaned, common::fs::DirPath(root));
}

Status ensureWorkerExecutableTrust(std::string_view path) {
  const std::string cleaned = CleanPath(path);
  const std::filesystem::path system32 = platform::pathFromUtf8(CleanPath(systemRoot())) / "system32";
  if (system32.is_absolute() && isAtOrBelow(cleaned, system32.string())) return {};

  // The extension is lowered, so "RUN.CMD" is treated as a script.
  const std::string extension = common::text::toLower(extensionOf(cleaned));
  if (extension == ".js" || extension == ".cmd" || extension == ".bat") {
    if (isUnderRIXManagedRoots(cleaned)) return {};
    return common::errors::failf("refusing non-RIX script path: {}", path);
  }
  if (extension == ".exe") {
    Status verified = common::verify::VerifyAuthenticode(platform::pathFromUtf8(path));
    if (verified) return {};
    // The verifier's error is kept as the cause, under a message that names the path.
    return fail(common::errors::wrapAs(
        fmt::format("Authenticode verification failed for {}: {}", path, verified.error().message()),
        verified.error()));
  }
  // A file with no extension reaches this line with an empty extension and is refused.
  return common::errors::failf("unsupported executable extension for worker exec: {}", extension);
}

}  // namespace rix::sync::worker::global
