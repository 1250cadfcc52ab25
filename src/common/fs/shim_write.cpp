/*
 * Switches the shim directory and the proxy executable between their locked and unlocked lists,
 * and brackets a write action with an unlock and a relock. RunWithRuntimeShimWrite unlocks the
 * shim directory first, then the proxy, and runs the action. It then relocks the proxy before the
 * shim directory, both on return and on an exception. Unlock failures carry a hint to repair the
 * lists with `doctor --autofix`.
 */
#include "common/fs/shim_write.h"

#include <system_error>

#include <fmt/format.h>

#include "common/fs/clean_path.h"
#include "common/fs/dacl.h"
#include "platform/os_error.h"
#include "platform/path_style.h"

namespace rix::common::fs {

namespace {

constexpr std::string_view kRepairHint =
    "(protected DACL; run elevated `rix doctor --autofix` to repair runtime ACLs)";

// The message repeats the cause's text after the path and before the hint, and wrapAs keeps the
// cause attached to the new error.
Error unlockRefused(std::string_view what, std::string_view path, Error cause) {
  std::string text = fmt::format("failed to unlock {} {}: {} {}", what, path, cause.message(), kRepairHint);
  return errors::wrapAs(std::move(text), std::move(cause));
}

}  // namespace

Status LockShimDirectory(const std::filesystem::path& shimDir) { return internal::applyShimDirectoryDACL(shimDir, false); }

Status UnlockShimDirectory(const std::filesystem::path& shimDir) { return internal::applyShimDirectoryDACL(shimDir, true); }

Status LockProxyExecutable(const std::filesystem::path& proxy) { return internal::applyProxyExecutableDACL(proxy, false); }

Status UnlockProxyExecutable(const std::filesystem::path& proxy) { return internal::applyProxyExecutableDACL(proxy, true); }

Status RunWithRuntimeShimWrite(const std::filesystem::path& shimDir, const std::filesystem::path& proxy,
                               const std::function<Status()>& action) {
  const std::string shimText = CleanPath(shimDir.string());
  if (shimText == ".") return errors::fail("shim directory path is empty");
  const std::filesystem::path shim = platform::pathFromUtf8(shimText);
  std::error_code ec;
  // create_directories reports no error for a directory that already exists.
  std::filesystem::create_directories(shim, ec);
  if (ec) return errors::fail(errors::wrap("failed to create shim directory", platform::pathError("mkdir", shim, ec)));
  if (Status s = UnlockShimDirectory(shim); !s) return errors::fail(unlockRefused("shim directory", shimText, s.error()));

  const std::string proxyText = CleanPath(proxy.string());
  // An empty or "." proxy path skips both the unlock and the relock of the proxy.
  const bool withProxy = proxyText != ".";
  const std::filesystem::path proxyPath = platform::pathFromUtf8(proxyText);
  if (withProxy) {
    if (Status s = UnlockProxyExecutable(proxyPath); !s) {
      (void)LockShimDirectory(shim);
      return errors::fail(unlockRefused("proxy executable", proxyText, s.error()));
    }
  }

  auto relock = [&]() -> Status {
    Status proxyLocked = withProxy ? LockProxyExecutable(proxyPath) : Status();
    Status shimLocked = LockShimDirectory(shim);
    // Both relocks always run, and a proxy relock failure takes precedence over a shim one.
    return !proxyLocked ? proxyLocked : shimLocked;
  };
  Status result;
  try {
    result = action();
  } catch (...) {
    (void)relock();
    throw;
  }
  Status locked = relock();
  // A failed action's error is returned even when relocking also fails; otherwise the relock
  // status is returned.
  return result ? locked : result;
}

}  // namespace rix::common::fs
