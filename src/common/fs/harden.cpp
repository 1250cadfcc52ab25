/*
 * Applies the hardened list to managed directories and then confirms that others can no longer
 * write them. Each directory goes through the private harden routine: clean the path, check that
 * it exists, and skip it when missing or, for managed directories, not risky. It then applies the
 * list, logs and wraps any failure, and verifies. HardenRuntimeLayout attempts every directory and
 * keeps the first error, while RepairRuntimeACLs adds the shim, proxy and verify steps and stops
 * at the first failure.
 */
#include "common/fs/harden.h"

#include <string_view>

#include <fmt/format.h>

#include "common/fs/clean_path.h"
#include "common/fs/dacl.h"
#include "common/fs/log_line.h"
#include "common/fs/managed_paths.h"
#include "common/fs/path_status.h"
#include "common/fs/shim_write.h"
#include "common/text/text.h"
#include "platform/path_style.h"

namespace rix::common::fs {

namespace {

using errors::wrap;

// `kind` is "" for managed directories and "verify " for the verify
// directory; the messages differ in that word alone.
Status harden(const std::filesystem::path& path, std::string_view kind, bool onlyWhenRisky) {
  const std::string clean = CleanPath(path.string());
  // An empty or "." path is a success, not an error.
  if (clean == ".") return {};
  const std::filesystem::path cleaned = platform::pathFromUtf8(clean);
  Result<bool> exists = internal::pathExists(cleaned);
  if (!exists) return errors::fail(wrap(fmt::format("unable to inspect {} for {}ACL hardening", clean, kind), exists.error()));
  // Existence is checked before riskiness, so a missing directory never reaches the access-list
  // read inside IsRiskyManagedPath.
  if (!*exists || (onlyWhenRisky && !IsRiskyManagedPath(cleaned))) return {};
  if (Status applied = internal::applyHardenedDACL(cleaned); !applied) {
    // A failed apply is both logged to standard error and returned; a failed verification is only
    // returned.
    internal::logLine(fmt::format("rix: could not harden {}directory ACL for {}: {}", kind, clean, applied.error()));
    return errors::fail(wrap(fmt::format("{}ACL hardening failed for {}", kind, clean), applied.error()));
  }
  if (Status verified = internal::verifyHardenedDACL(cleaned); !verified) {
    return errors::fail(wrap(fmt::format("{}ACL hardening verification failed for {}", kind, clean), verified.error()));
  }
  return {};
}

}  // namespace

Status HardenManagedDirectory(const std::filesystem::path& path) { return harden(path, "", true); }

Status HardenVerifyDirectory(const std::filesystem::path& path) { return harden(path, "verify ", false); }

Status HardenRuntimeLayout(const std::filesystem::path& installRoot, const std::filesystem::path& dataRoot) {
  Status first;
  auto step = [&first](const std::filesystem::path& dir) {
    Status s = HardenManagedDirectory(dir);
    // `first` starts as success and stores only the first failure; later failures are dropped, but
    // every step still runs.
    if (!s && first) first = std::move(s);
  };
  step(dataRoot);
  step(installRoot);
  for (std::string_view sub : {".shim", ".link", ".sync", ".cache", ".nodejs", ".verify"}) {
    step(dataRoot / platform::pathFromUtf8(sub));
  }
  step(dataRoot / ".cache" / "versions");
  step(dataRoot / ".cache" / "http");
  return first;
}

Status RepairRuntimeACLs(const std::filesystem::path& installRoot, const std::filesystem::path& dataRoot) {
  // Surrounding spaces are trimmed before cleaning, so a root made only of spaces becomes "." and
  // is refused.
  const std::filesystem::path install = platform::pathFromUtf8(CleanPath(text::trimSpace(installRoot.string())));
  const std::filesystem::path data = platform::pathFromUtf8(CleanPath(text::trimSpace(dataRoot.string())));
  if (install == "." || data == ".") return errors::fail("install root and data root are required for ACL repair");
  TRY(HardenRuntimeLayout(install, data));
  // The layout is hardened first, then the shim directory and proxy are locked, then the verify
  // directory is hardened; TRY_CTX adds the given context to a failure and returns it.
  TRY_CTX(LockShimDirectory(data / ".shim"), "failed to lock shim directory");
  TRY_CTX(LockProxyExecutable(data / "proxy.exe"), "failed to lock proxy executable");
  TRY_CTX(HardenVerifyDirectory(data / ".verify"), "failed to harden verify directory");
  return {};
}

}  // namespace rix::common::fs
