/*
 * Locates the runtime's shim directory and proxy from the install root setting. It then runs
 * reshim.exe, found beside the running executable, while RunWithRuntimeShimWrite holds those two
 * paths writable. The reshim command always passes --force and adds --silent when asked for.
 */
#include "commands/reshim.h"

#include <string_view>

#include "common/fs/clean_path.h"
#include "common/fs/shim_write.h"
#include "common/settings/settings.h"
#include "common/text/text.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/path_style.h"
#include "platform/process_runner.h"

namespace rix::sync::commands {
namespace {

namespace fs = std::filesystem;
using common::errors::fail;

constexpr std::string_view kReshimProgram = "reshim.exe";

// A blank setting cleans to ".", so both "" and "." count as unset.
bool unset(const fs::path& root) { return root.empty() || root == "."; }

}  // namespace

fs::path runtimeInstallRoot() {
  const std::string_view root = common::text::trimSpace(common::settings::Global()->Root);
  return platform::pathFromUtf8(
      common::fs::CleanPath(platform::ExpandReferences(root, platform::ReferenceForm::Percent)));
}

Result<RuntimeShimPaths> runtimeShimPaths() {
  const fs::path install = runtimeInstallRoot();
  if (unset(install)) return fail("install root is not configured");
  // The data root is the install root's parent. With the install root at C:\a\nodes, the shims go
  // to C:\a\.shim and the proxy to C:\a\proxy.exe.
  const fs::path data = platform::pathFromUtf8(common::fs::DirPath(install.string()));
  return RuntimeShimPaths{data / ".shim", data / "proxy.exe"};
}

Status runReshimExecutable(const std::vector<std::string>& args) {
  ASSIGN_OR_RETURN(RuntimeShimPaths paths, runtimeShimPaths());
  ASSIGN_OR_RETURN(fs::path exe, platform::executablePath());
  const fs::path program = exe.parent_path() / platform::pathFromUtf8(kReshimProgram);
  return common::fs::RunWithRuntimeShimWrite(paths.shimDir, paths.proxy, [&]() -> Status {
    platform::ProcessRequest request;
    request.program = program;
    request.arguments = args;
    request.output = platform::OutputHandling::Inherit;
    request.error = platform::OutputHandling::Inherit;
    Result<platform::ProcessResult> ran = platform::ProcessRunner::run(request);
    // A launch failure and a failing exit status, as exitStatusOf reports it, are both returned
    // wrapped as "failed to reshim".
    Status status = ran ? platform::exitStatusOf(*ran) : Status(std::unexpected(ran.error()));
    if (!status) return fail(common::errors::wrap("failed to reshim", std::move(status).error()));
    return {};
  });
}

Status Reshim::Run() const {
  std::vector<std::string> args{"--force"};
  if (Silent) args.emplace_back("--silent");
  return runReshimExecutable(args);
}

}  // namespace rix::sync::commands
