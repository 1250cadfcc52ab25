/*
 * Implements `exec` as an asynchronous host function whose body runs entirely inside the call.
 * preprocessCommand turns the script arguments into an ExecCall. run then splits the command text,
 * resolves the program through resolveWorkerCommand, chooses the working directory and starts the
 * child, capturing its output within a size limit and a time limit. On success the result is
 * trimmed standard output. A failure is reported as a time-out, an output overflow, the child's
 * standard error, or the exit status message, checked in that order.
 */
#include "worker/global/exec.h"

#include <cmath>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "common/errors/format.h"
#include "common/text/text.h"
#include "fsutil/fsutil.h"
#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/path_style.h"
#include "platform/process_runner.h"
#include "worker/global/exec_resolve.h"

namespace rix::sync::worker::global {
namespace {

namespace fs = std::filesystem;
using common::errors::fail;
using common::errors::Kind;
using common::text::trimSpace;
using engine::Args;
using engine::Context;
using engine::Value;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A script's number of milliseconds as a whole number, as the language
// makes one: the fraction dropped, NaN as 0, and whatever lies beyond what
// a duration can count held at its ends.
milliseconds wholeMilliseconds(double value) {
  // This is the largest whole number of milliseconds that still fits in nanoseconds, about
  // 9223372036854.
  constexpr milliseconds kMost = std::chrono::duration_cast<milliseconds>(std::chrono::nanoseconds::max());
  if (std::isnan(value)) return milliseconds(0);
  // The range is checked while the value is still a double, because casting an out-of-range double
  // to an integer is undefined; Infinity gives kMost.
  if (value >= static_cast<double>(kMost.count())) return kMost;
  if (value <= -static_cast<double>(kMost.count())) return -kMost;
  // The cast truncates toward zero, so 1500.9 becomes 1500 and -0.9 becomes 0.
  return milliseconds(static_cast<std::int64_t>(value));
}

// All three properties are read before any is checked. Only undefined keeps the default, so
// {timeout: null} fails as not a number.
Result<ExecOptions> readOptions(Context& context, JSValueConst object) {
  ExecOptions options;
  ASSIGN_OR_RETURN(Value timeout, context.getProperty(object, "timeout"));
  ASSIGN_OR_RETURN(Value cwd, context.getProperty(object, "cwd"));
  ASSIGN_OR_RETURN(Value autocreate, context.getProperty(object, "autocreate"));
  if (!JS_IsUndefined(timeout.get())) {
    if (!JS_IsNumber(timeout.get())) return fail("options.timeout must be a number (milliseconds)");
    ASSIGN_OR_RETURN(double ms, engine::fromValue<double>(context, timeout.get()));
    options.Timeout = wholeMilliseconds(ms);
  }
  if (!JS_IsUndefined(cwd.get())) {
    if (!JS_IsString(cwd.get())) return fail("options.cwd must be a string");
    ASSIGN_OR_RETURN(options.Cwd, engine::fromValue<std::string>(context, cwd.get()));
  }
  if (!JS_IsUndefined(autocreate.get())) {
    if (!JS_IsBool(autocreate.get())) return fail("options.autocreate must be a boolean");
    options.Autocreate = context.toBool(autocreate.get());
  }
  return options;
}

// A command text that names no existing path is split at its blanks: the
// first piece is the command, the others go before the call's arguments.
// Blanks around the whole text are no pieces: " git" is git, not an empty
// command.
void splitCommand(std::string& command, std::vector<std::string>& arguments) {
  // Trimming comes first, so a command with only outer blanks has no space left and is not split.
  command = std::string(trimSpace(command));
  // A text without a space, or one naming an existing path such as a file name containing blanks,
  // is left whole.
  if (command.find(' ') == std::string::npos || fsutil::Exists(command)) return;
  // Splitting happens only at ' ', so "git  status -s" with arguments ["x"] gives the pieces
  // "git", "", "status", "-s". The empty piece is dropped, leaving the command git and the
  // arguments ["status", "-s", "x"].
  std::vector<std::string> pieces = common::text::split(command, " ");
  std::vector<std::string> leading;
  for (size_t i = 1; i < pieces.size(); ++i) {
    std::string_view piece = trimSpace(pieces[i]);
    if (!piece.empty()) leading.emplace_back(piece);
  }
  command = std::string(trimSpace(pieces.front()));
  arguments.insert(arguments.begin(), leading.begin(), leading.end());
}

// Creates `dir` and its missing parents, each with mode 0755.
Status makeDirectories(const fs::path& dir) {
  std::vector<fs::path> missing;
  // Walks upward, collecting missing directories until an ancestor exists.
  for (fs::path p = dir; !p.empty() && !fsutil::Exists(p.string()); p = p.parent_path()) {
    missing.push_back(p);
    // A root is its own parent, so without this check the walk would never end when the root
    // itself is missing.
    if (p == p.parent_path()) break;
  }
  // Directories are created from the outermost down, so each parent exists before its child.
  for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
    std::error_code ec;
    // A false return without an error code means the directory already exists, and that is
    // accepted.
    if (!fs::create_directory(*p, ec) && ec) return fail(platform::pathError("mkdir", *p, ec));
    // Removing group and others write leaves at most 0755 of the created mode.
    fs::permissions(*p, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove, ec);
    if (ec) return fail(platform::pathError("chmod", *p, ec));
  }
  return {};
}

// The directory the child starts in: the option, else $PWD, else the
// tool's own; created first when asked to.
Result<std::string> workingDirectory(const ExecOptions& options) {
  std::string dir = options.Cwd;
  if (dir.empty()) dir = platform::Getenv("PWD").value_or("");
  if (dir.empty()) {
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    if (!ec) dir = current.string();
  }
  // Only an explicitly given Cwd is created, and it is created before the existence check below,
  // so that check sees the new directory.
  if (options.Autocreate && !options.Cwd.empty() && !fsutil::Exists(options.Cwd)) {
    Status made = makeDirectories(platform::pathFromUtf8(options.Cwd));
    if (!made) {
      return fail(common::errors::wrapAs(
          fmt::format("failed to create working directory '{}': {}", options.Cwd, made.error().message()),
          made.error()));
    }
  }
  // When no option, $PWD or current directory was found, the empty text is passed on unchanged.
  if (dir.empty()) return dir;
  if (!fsutil::Exists(dir)) return fail(fmt::format("working directory does not exist: {}", dir), Kind::NotFound);
  std::error_code ec;
  // A path that exists but is not a directory, or whose status cannot be read, is rejected here.
  if (!fs::is_directory(fs::status(platform::pathFromUtf8(dir), ec)) || ec) return common::errors::failf("invalid working directory: {}", dir);
  return dir;
}

}  // namespace

// With an options object first, the command is at index 1; otherwise it is at index 0. For
// example, exec({cwd: "/tmp"}, "ls", "-l") reads options from args[0], takes the command "ls" and
// the arguments ["-l"].
Result<ExecCall> preprocessCommand(Context& context, const Args& args) {
  if (args.size() == 0) {
    return fail("insufficient arguments: exec(command, ...args) or exec(options, command, ...args)");
  }
  ExecCall call;
  size_t next = 1;
  if (context.isObject(args[0])) {
    ASSIGN_OR_RETURN(call.options, readOptions(context, args[0]));
    if (!args.has(1)) return fail("no command specified");
    if (!JS_IsString(args[1])) return fail("command must be a string");
    next = 2;
  } else if (!JS_IsString(args[0])) {
    return fail("first argument must be either an options object or a command string");
  }
  // next - 1 is the command's index, already checked to hold a string.
  ASSIGN_OR_RETURN(call.command, args.get<std::string>(next - 1));
  for (size_t i = next; i < args.size(); ++i) {
    ASSIGN_OR_RETURN(std::string argument, engine::stringArg(args, i));
    call.arguments.push_back(std::move(argument));
  }
  return call;
}

Result<std::string> run(const ExecCall& call) {
  // Taken before resolving, so time spent on resolving and on creating directories counts against
  // the limit.
  const Clock::time_point started = Clock::now();
  const milliseconds limit = call.options.Timeout;

  std::string command = call.command;
  std::vector<std::string> arguments = call.arguments;
  splitCommand(command, arguments);
  ASSIGN_OR_RETURN(std::string program, resolveWorkerCommand(command));
  ASSIGN_OR_RETURN(std::string dir, workingDirectory(call.options));

  platform::ProcessRequest request;
  request.program = platform::pathFromUtf8(program);
  request.arguments = std::move(arguments);
  request.workingDirectory = platform::pathFromUtf8(dir);
  request.output = platform::OutputHandling::Capture;
  request.error = platform::OutputHandling::CaptureAndCopy;
  request.outputLimit = kExecOutputLimit;
  // What is left of the limit after resolving; nothing left starts nothing.
  auto elapsed = [&] { return std::chrono::ceil<milliseconds>(Clock::now() - started); };
  // Elapsed time is rounded up: with a 60000 ms limit and 12.3 ms spent, the child gets 59987 ms.
  // A timeout already used up leaves zero or less.
  request.timeLimit = limit - elapsed();

  Result<platform::ProcessResult> ran = platform::ProcessRunner::run(request);
  // A run that could not start and a child that exited unsuccessfully both end up as a failed
  // outcome.
  Status outcome = ran ? platform::exitStatusOf(*ran) : Status(std::unexpected(ran.error()));
  if (outcome) return std::string(trimSpace(ran->output));

  // Elapsed time is checked as well as the runner's flag, so a run that failed after the limit was
  // already spent is still reported as a time-out.
  if ((ran && ran->timedOut) || elapsed() >= limit) {
    return fail(fmt::format("command timed out after {}", common::errors::formatDuration(limit)), Kind::Timeout);
  }
  // Output past the limit is not shown, even when it is standard error.
  std::string detail = outcome.error().message();
  // The overflow message takes precedence over captured standard error, and standard error takes
  // precedence over the status message.
  if (ran && ran->outputLimitExceeded) {
    detail = fmt::format("output exceeded the limit of {} MiB", kExecOutputLimit >> 20);
  } else if (ran && !ran->error.empty()) {
    detail = ran->error;
  }
  // The cause is wrapped around the outcome's error instead of replacing it.
  return fail(common::errors::wrapAs("command execution failed: " + detail, outcome.error()));
}

Status Exec(Context& context) {
  // Any failure in either step becomes a rejection through callHost.
  return context.defineAsyncFunction("exec", [](Context& ctx, const Args& args) -> Result<Value> {
    ASSIGN_OR_RETURN(ExecCall call, preprocessCommand(ctx, args));
    ASSIGN_OR_RETURN(std::string output, run(call));
    return ctx.newString(output);
  });
}

}  // namespace rix::sync::worker::global
