// Start-menu shortcuts: a shell link named after the app in the user's or
// the machine's Start-menu programs folder, made step by step with a
// progress line for each, and the AUMID entries of its program.
#include <filesystem>

#include <fmt/format.h>

#include "platform/console.h"
#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/path_style.h"
#include "platform/shell_links.h"
#include "worker/module/windows/arguments.h"
#include "worker/module/windows/aumid.h"
#include "worker/module/windows/windows.h"

namespace rix::sync::worker::module {
namespace {

namespace fs = std::filesystem;
using common::errors::fail;
using common::errors::Kind;
using common::errors::wrapAs;
using engine::Args;
using engine::Context;
using engine::Value;
using platform::StandardStream;

// The characters Windows refuses in file names; checkAppName rejects an app name that contains any
// of them.
constexpr std::string_view kForbidden = "<>:\"/\\|?*";

// say writes one line to standard output and complain one line to standard error; the step errors
// in saveLink also go through say.
void say(std::string_view line) { platform::Console::write(StandardStream::Output, fmt::format("{}\n", line)); }
void complain(std::string_view line) { platform::Console::write(StandardStream::Error, fmt::format("{}\n", line)); }

// "what: cause" as a new error that keeps the cause.
Error wrapped(std::string_view what, const Error& cause) {
  return wrapAs(fmt::format("{}: {}", what, cause.message()), cause);
}

// The app name becomes a file name: no character that Windows refuses in
// one, and so no separator that could lead out of the folder.
Status checkAppName(std::string_view name) {
  // The message names the first forbidden character in kForbidden's order, so "a/b:c" reports ':'
  // rather than '/'.
  for (char c : kForbidden) {
    if (name.find(c) != std::string_view::npos) {
      return fail(fmt::format("app name contains invalid character '{}'; cannot use < > : \" / \\ | ? *", c),
                  Kind::InvalidArgument);
    }
  }
  return windows::refuseNul(name, "app name");
}

Result<std::string> appNameArg(const Args& args) {
  ASSIGN_OR_RETURN(std::optional<std::string> name, windows::nonBlankString(args, 0));
  if (!name) return fail("app name argument must be a non-empty string", Kind::InvalidArgument);
  TRY(checkAppName(*name));
  return std::move(*name);
}

// The machine's folder for "system", the user's for anything else.
Result<fs::path> startMenuFolder(const Args& args, size_t scope) {
  // Exactly "system" selects ProgramData; anything else, including no argument, selects APPDATA.
  // Either way the folder is base\Microsoft\Windows\Start Menu\Programs.
  const std::string_view variable = windows::isString(args, scope, "system") ? "ProgramData" : "APPDATA";
  const std::optional<std::string> base = platform::Getenv(variable);
  // An empty variable is treated as unset rather than producing a relative folder.
  if (!base || base->empty()) {
    return fail(fmt::format("cannot find the Start menu folder: {} is not set", variable), Kind::NotFound);
  }
  return platform::pathFromUtf8(*base) / "Microsoft" / "Windows" / "Start Menu" / "Programs";
}

fs::path shortcutPath(const fs::path& folder, std::string_view appName) {
  // The name cannot hold a separator after checkAppName, so the joined link file sits directly in
  // the folder.
  return (folder / platform::pathFromUtf8(fmt::format("{}.lnk", appName))).lexically_normal();
}

// Missing directories are made with mode 0755 (less what the umask takes).
Status createFolder(const fs::path& dir) {
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (fs::is_directory(status)) return {};
  // An existing non-directory at any level fails with not_a_directory instead of being replaced.
  if (fs::exists(status)) return fail(platform::pathError("mkdir", dir, std::make_error_code(std::errc::not_a_directory)));
  const fs::path parent = dir.parent_path();
  // The parent != dir test stops the recursion at a root, whose parent is itself.
  if (!parent.empty() && parent != dir) TRY(createFolder(parent));
  if (fs::create_directory(dir, ec)) {
    // Group and other write bits are cleared after creation; a failure to change them is not
    // checked.
    fs::permissions(dir, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove, ec);
    return {};
  }
  // create_directory returning false without an error means the directory already exists, which
  // counts as success.
  if (ec) return fail(platform::pathError("mkdir", dir, ec));
  return {};
}

// The directory that holds the program, "." for a bare file name.
std::string workingDirectoryOf(const std::string& executable) {
  // C:\Apps\tool.exe gives C:\Apps, and a bare tool.exe gives ".".
  const fs::path parent = platform::pathFromUtf8(executable).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Each step is announced before it runs, so the last printed line shows where a failure happened;
// every failure is also logged and returned wrapped with the step's name.
Status saveLink(const fs::path& file, const std::string& executable) {
  say("[createShortcut] Initializing COM...");
  say("[createShortcut] Creating WScript.Shell object...");
  Result<platform::ShellLinks> links = platform::ShellLinks::open();
  if (!links) {
    const Error& e = links.error();
    // Only an open failure tagged Interface is reported as a failed interface query; every other
    // open failure, tagged or not, is reported as a failed creation.
    const auto* failure = common::errors::as<platform::ShellLinksOpenFailure>(e);
    if (failure != nullptr && *failure == platform::ShellLinksOpenFailure::Interface) {
      say(fmt::format("[createShortcut] ERROR querying IDispatch: {}", e));
      return fail(wrapped("failed to query WScript.Shell interface", e));
    }
    say(fmt::format("[createShortcut] ERROR creating WScript.Shell: {}", e));
    return fail(wrapped("failed to create WScript.Shell", e));
  }

  say("[createShortcut] Creating shortcut via WScript.Shell::CreateShortcut...");
  Result<platform::ShellLink> link = links->create(file);
  if (!link) {
    say(fmt::format("[createShortcut] ERROR creating shortcut object: {}", link.error()));
    return fail(wrapped("failed to create shortcut", link.error()));
  }
  say("[createShortcut] Setting TargetPath...");
  if (Status set = link->setTargetPath(executable); !set) {
    say(fmt::format("[createShortcut] ERROR setting TargetPath: {}", set.error()));
    return fail(wrapped("failed to set TargetPath", set.error()));
  }
  const std::string workingDirectory = workingDirectoryOf(executable);
  say(fmt::format("[createShortcut] Setting WorkingDirectory to: {}", workingDirectory));
  if (Status set = link->setWorkingDirectory(workingDirectory); !set) {
    say(fmt::format("[createShortcut] ERROR setting WorkingDirectory: {}", set.error()));
    return fail(wrapped("failed to set WorkingDirectory", set.error()));
  }
  say("[createShortcut] Saving shortcut...");
  if (Status saved = link->save(); !saved) {
    say(fmt::format("[createShortcut] ERROR saving shortcut: {}", saved.error()));
    return fail(wrapped("failed to save shortcut", saved.error()));
  }
  say("[createShortcut] Shortcut file created successfully");
  return {};
}

// Arguments are checked in order (name, executable, AUMID, scope folder), and the first bad one
// stops the call before anything is printed or created.
Status createShortcut(const Args& args) {
  if (args.size() < 3) {
    return fail("missing required argument(s): app name, executable path, and AUMID", Kind::InvalidArgument);
  }
  ASSIGN_OR_RETURN(std::string appName, appNameArg(args));
  ASSIGN_OR_RETURN(std::optional<std::string> executable, windows::nonBlankString(args, 1));
  if (!executable) return fail("executable path argument must be a non-empty string", Kind::InvalidArgument);
  TRY(windows::refuseNul(*executable, "executable path argument"));
  ASSIGN_OR_RETURN(std::optional<std::string> aumid, windows::nonBlankString(args, 2));
  if (!aumid) return fail("AUMID argument must be a non-empty string", Kind::InvalidArgument);
  TRY(windows::refuseNul(*aumid, "AUMID argument"));
  ASSIGN_OR_RETURN(fs::path folder, startMenuFolder(args, 3));
  // A missing or non-boolean fifth argument means overwrite.
  const bool overwrite = windows::booleanOr(args, 4, true);
  const fs::path file = shortcutPath(folder, appName);

  say(fmt::format("[createShortcut] Creating shortcut at: {}", file.string()));
  say(fmt::format("[createShortcut] Target: {}", *executable));
  say(fmt::format("[createShortcut] AUMID: {}", *aumid));
  if (Status made = createFolder(folder); !made) {
    complain(fmt::format("[createShortcut] ERROR creating directory: {}", made.error()));
    return fail(wrapped("failed to create shortcut directory", made.error()));
  }
  std::error_code ec;
  // The folder is created before this check, so a refused overwrite still leaves any newly made
  // folders in place. An exists check that fails itself reads as absent, and the link is then
  // written.
  if (!overwrite && fs::exists(file, ec)) {
    return fail(fmt::format("shortcut '{}' already exists; pass overwrite=true to replace", appName),
                Kind::InvalidArgument);
  }
  TRY(saveLink(file, *executable));

  // The shortcut works without the AUMID entries; only its notifications
  // would lack their identity.
  say("[createShortcut] Registering AUMID in registry...");
  // registerAumid keys on the executable's stem, while removeShortcut unregisters by the app
  // name's stem; the two reach the same entries only when the app name equals the executable's
  // file name up to its last dot.
  if (Status registered = windows::registerAumid(*executable, *aumid); !registered) {
    complain(fmt::format("[createShortcut] WARNING: Failed to register AUMID in registry: {}", registered.error()));
  } else {
    say("[createShortcut] AUMID registered successfully");
  }
  say("[createShortcut] Shortcut creation complete!");
  return {};
}

Status removeShortcut(const Args& args) {
  // Only the app name is required; scope and unregister are optional.
  if (args.size() == 0) return fail("missing required argument: app name", Kind::InvalidArgument);
  ASSIGN_OR_RETURN(std::string appName, appNameArg(args));
  ASSIGN_OR_RETURN(fs::path folder, startMenuFolder(args, 1));
  const bool unregister = windows::booleanOr(args, 2, true);
  const fs::path file = shortcutPath(folder, appName);

  say(fmt::format("[removeShortcut] Removing shortcut: {}", file.string()));
  std::error_code ec;
  // Removal succeeds whether or not the file was there: a false result without an error, or a
  // not-found error, is reported and passed over.
  if (fs::remove(file, ec)) {
    say("[removeShortcut] Shortcut file removed successfully");
  } else if (!ec || platform::errorKind(ec) == Kind::NotFound) {
    say(fmt::format("[removeShortcut] Shortcut file does not exist: {}", file.string()));
  } else {
    const Error error = platform::pathError("remove", file, ec);
    say(fmt::format("[removeShortcut] ERROR removing shortcut file: {}", error));
    return fail(wrapped("failed to remove shortcut file", error));
  }
  if (unregister) {
    say("[removeShortcut] Removing AUMID registry entries...");
    // unregisterAumid ignores every failure, so the success line below is printed regardless.
    windows::unregisterAumid(appName);
    say("[removeShortcut] AUMID unregistered successfully");
  }
  say("[removeShortcut] Shortcut removal complete!");
  return {};
}

}  // namespace

Result<Value> installerCreateShortcut(Context& context, const Args& args) {
  return engine::adaptReturningError(context, createShortcut(args));
}

Result<Value> installerRemoveShortcut(Context& context, const Args& args) {
  return engine::adaptReturningError(context, removeShortcut(args));
}

}  // namespace rix::sync::worker::module
