/*
 * Runs the doctor command. It first notes whether Explorer started the process. It then updates
 * the sync directory when the stored last sync check is stale, prints the verify-cache and runtime
 * ACL reports, and runs each admitted check file as a worker with one shared configuration. Update
 * and report failures only print warnings. Failures to resolve paths, load the allowlist or list
 * the checks end the diagnosis. When started from Explorer, the process waits for Enter before
 * returning, whatever the result.
 */
#include "commands/doctor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "commands/print.h"
#include "commands/roots.h"
#include "commands/update.h"
#include "commands/workers.h"
#include "common/settings/settings.h"
#include "common/system/explorer.h"
#include "common/text/text.h"
#include "common/timestamp/timestamp.h"
#include "platform/executable.h"
#include "platform/os_error.h"
#include "platform/path_style.h"
#include "syncsafe/manifest.h"
#include "worker/engine/host_value.h"

namespace rix::sync::commands {
namespace {

namespace fs = std::filesystem;
using common::errors::fail;
using common::errors::wrapAs;
using worker::engine::HostMap;
using worker::engine::HostValue;

// Age past which the stored last_sync_check counts as stale, so an update runs before the checks.
constexpr auto kStaleAfter = std::chrono::hours(24);

// A double-clicked window closes with the process: keep it until the user
// has read it.
void pauseForEnter() {
  print("\nPress 'Enter' to exit...\n");
  // Reads and discards characters up to a newline or end of input, so a closed stdin ends the wait
  // instead of looping.
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

// Setting and registry values as workers get them; a whole key is an
// object of its values and sub-keys.
struct ToHostValue {
  // Converts a registry key tree recursively: each item is visited as its variant, so nested keys
  // become nested maps and plain values fall to the template overload.
  HostValue operator()(const common::registry::KeyTree& tree) const {
    HostMap map;
    for (const auto& [name, item] : tree) {
      map.emplace(name, std::visit(*this, static_cast<const common::registry::Value::variant&>(item)));
    }
    return map;
  }
  template <typename T>
  HostValue operator()(const T& value) const {
    return HostValue(value);
  }
};

// Every setting by registry value name, hidden ones included.
HostMap settingsMap() {
  HostMap map;
  // Values(true) includes hidden settings; each variant value is converted with ToHostValue.
  for (const auto& [name, value] : common::settings::Values(true)) map.emplace(name, std::visit(ToHostValue{}, value));
  return map;
}

// The checks folder's file and directory entries by name; nullopt when the
// folder does not exist.
Result<std::optional<std::vector<std::string>>> listChecks(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A missing folder is reported as nullopt, so the caller prints a notice instead of failing; any
  // other open error falls through to the error path below.
  if (ec == std::errc::no_such_file_or_directory) return std::optional<std::vector<std::string>>();
  std::vector<std::string> files;
  // The loop stops at the first iteration error, which ec then holds and which is turned into a
  // path error below.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code statusError;
    // An entry whose type cannot be read is kept as a file, since statusError is ignored and
    // is_directory returns false on error.
    if (it->is_directory(statusError)) continue;
    files.push_back(it->path().filename().string());
  }
  if (ec) {
    Error cause = platform::pathError("open", dir, ec);
    return fail(wrapAs(fmt::format("failed to read checks directory: {}", cause), cause));
  }
  // Sorted by name, so orderChecks gets the name-ordered listing it expects.
  std::sort(files.begin(), files.end());
  return std::optional(std::move(files));
}

// Everything after the explorer check, so that every way out passes the
// pause.
Status diagnose(const Doctor& options, const fs::path& checksDir) {
  ASSIGN_OR_RETURN(fs::path data, dataRoot());
  // Report failures only warn, so one broken report does not stop the checks.
  if (Status s = reportVerifyCacheDoctor(data, options.Autofix, options.List); !s) {
    print(fmt::format("warning: verify cache check failed: {}\n", s.error()));
  }
  if (Status s = reportRuntimeACLDoctor(data, options.Autofix, options.List); !s) {
    print(fmt::format("warning: runtime ACL check failed: {}\n", s.error()));
  }

  // The allowlist is read from the checks directory; if it cannot be loaded, diagnosis ends with a
  // wrapped error before any check runs.
  Result<std::set<std::string>> allowlist = syncsafe::LoadCheckDLLAllowlist(checksDir);
  if (!allowlist) {
    return fail(wrapAs(fmt::format("failed to load checks manifest allowlist: {}", allowlist.error()),
                       allowlist.error()));
  }
  ASSIGN_OR_RETURN(std::optional<std::vector<std::string>> files, listChecks(checksDir));
  if (!files) {
    print("No checks directory found.\n");
    return {};
  }
  std::vector<std::string> skipped;
  // orderChecks keeps the allowlisted .dll files and fills skipped with the check-like files it
  // refused.
  const std::vector<std::string> checks = orderChecks(*files, *allowlist, skipped);
  for (const std::string& name : skipped) {
    print(fmt::format("warning: skipping unrecognized check {} (not listed in checks/manifest.json)\n", name));
  }
  if (checks.empty()) {
    print("No check files found.\n");
    return {};
  }

  // A failed executable lookup does not stop the checks; the workers then get an empty exe string.
  Result<fs::path> exe = platform::executablePath();
  ASSIGN_OR_RETURN(fs::path program, programRoot());
  // An empty Checks list becomes nullopt, so workers get no args value rather than an empty list.
  const std::optional<std::vector<std::string>> args =
      options.Checks.empty() ? std::nullopt : std::optional(options.Checks);
  const worker::Config config{
      {"settings", settingsMap()},
      {"autofix", options.Autofix},
      {"args", HostValue(args)},
      {"json", options.JSON},
      {"list_only", options.List},
      {"exe", exe ? exe->string() : std::string()},
      {"programRoot", program.string()},
      {"dataRoot", data.string()},
  };
  for (const std::string& name : checks) {
    // Checks run in order; a Stop outcome skips the remaining checks, and diagnosis still returns
    // success.
    if (runWorker(contracts::kCheck, checksDir / platform::pathFromUtf8(name), config, name) == WorkerOutcome::Stop) break;
  }
  return {};
}

}  // namespace

// A missing, non-string, blank or unparsable stored value counts as due; otherwise the update is
// due when more than 24 hours have passed.
bool shouldRunUpdateBeforeDoctor() {
  Result<std::optional<common::settings::Value>> value = common::settings::Get("last_sync_check");
  if (!value || !value->has_value()) return true;
  const auto* text = std::get_if<std::string>(&**value);
  if (text == nullptr) return true;
  const std::string_view trimmed = common::text::trimSpace(*text);
  if (trimmed.empty()) return true;
  const auto last = common::timestamp::parseLocalTimestamp(trimmed);
  if (!last) return true;
  return std::chrono::system_clock::now() - *last > kStaleAfter;
}

Status Doctor::Run() const {
  // Noted before anything can fail: an error that closed a double-clicked
  // window at once would never be read.
  const bool fromExplorer = common::system::IsProcessStartedByExplorer();
  // The body runs in a lambda so every early return from ASSIGN_OR_RETURN lands in result and the
  // pause below still happens.
  Status result = [this]() -> Status {
    ASSIGN_OR_RETURN(fs::path checksDir, syncAssetPath({"checks"}));
    if (shouldRunUpdateBeforeDoctor()) {
      // A failed update only warns, and diagnosis goes on with whatever sync directory is present.
      if (Status updated = Update{}.Run(); !updated) {
        print(fmt::format("warning: doctor update failed: {}\n", updated.error()));
      }
    }
    return diagnose(*this, checksDir);
  }();
  if (fromExplorer) pauseForEnter();
  return result;
}

}  // namespace rix::sync::commands
