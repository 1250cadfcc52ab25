/*
 * Prints the two built-in doctor reports. The verify-cache report collects the cache status and
 * prints it. When the cache is degraded or empty, it repairs the cache with autofix, or prints a
 * tip when the cache is degraded. The runtime ACL report prints the install, data, shim and proxy
 * paths and, with autofix, re-applies the access controls. Repair failures are returned wrapped.
 */
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include "commands/doctor.h"
#include "commands/print.h"
#include "commands/reshim.h"
#include "common/fs/clean_path.h"
#include "common/fs/harden.h"
#include "common/verifycache/status.h"
#include "platform/path_style.h"

namespace rix::sync::commands {
namespace {

namespace fs = std::filesystem;
using common::errors::fail;
using common::errors::wrapAs;

}  // namespace

Status reportVerifyCacheDoctor(const fs::path& dataRoot, bool autofix, bool listOnly) {
  common::verifycache::CollectedStatus collected = common::verifycache::CollectStatus(dataRoot.string());
  // A collection error is returned before the list-only check, so even listing fails on it.
  TRY(collected.error);
  if (listOnly) return {};
  const common::verifycache::CacheStatus& status = collected.status;

  std::ostringstream report;
  common::verifycache::WriteDoctorReport(report, status);
  print("\n" + report.str());

  // A cache that is not degraded and has at least one entry needs nothing more; an empty cache
  // that is not degraded is repaired with autofix, but without autofix it gets no tip.
  if (!status.Degraded && status.CacheEntries > 0) return {};
  if (autofix) {
    if (Status repaired = common::verifycache::RepairForDoctor(dataRoot.string()); !repaired) {
      return fail(wrapAs(fmt::format("verify cache repair failed: {}", repaired.error()), repaired.error()));
    }
    print("  Repair     : restored verify-cache material\n");
  } else if (status.Degraded) {
    print("  Tip        : run `rix doctor --autofix` to recreate pubkey and re-sign cache\n");
  }
  return {};
}

Status reportRuntimeACLDoctor(const fs::path& dataRoot, bool autofix, bool listOnly) {
  if (listOnly) return {};
  const fs::path install = runtimeInstallRoot();
  // Without a usable install root there is nothing to lock, so the report is skipped without
  // output.
  if (install.empty() || install == ".") return {};
  // An empty data root is derived from the install root with DirPath; otherwise the given root is
  // cleaned with CleanPath.
  const fs::path data = dataRoot.empty() ? platform::pathFromUtf8(common::fs::DirPath(install.string()))
                                         : platform::pathFromUtf8(common::fs::CleanPath(dataRoot.string()));
  const fs::path shimDir = data / ".shim";
  const fs::path proxy = data / "proxy.exe";

  print(fmt::format("\nRuntime ACLs\n  InstallRoot: {}\n  DataRoot   : {}\n  ShimDir    : {}\n  Proxy      : {}\n",
                    install.string(), data.string(), shimDir.string(), proxy.string()));
  // Without autofix, only the paths and a tip are printed and no repair is tried.
  if (!autofix) {
    print("  Tip        : run elevated `rix doctor --autofix` to re-lock .shim/proxy DACLs\n");
    return {};
  }
  if (Status repaired = common::fs::RepairRuntimeACLs(install, data); !repaired) {
    return fail(wrapAs(fmt::format("runtime ACL repair failed: {}", repaired.error()), repaired.error()));
  }
  print("  Repair     : re-applied managed DACLs and re-locked shim/proxy\n");
  return {};
}

}  // namespace rix::sync::commands
