// `exec` as workers see it, against real child programs: small shell
// scripts placed under a temporary System32 directory and managed
// directories, named as the manager names them.
#include "worker/global/exec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/settings/snapshot.h"
#include "support/built_tools.h"
#include "support/authenticode/pe_image.h"
#include "support/authenticode/tools.h"
#include "support/matchers.h"
#include "support/pki.h"
#include "support/scoped_env.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "worker/global/exec_resolve.h"
#include "worker/worker.h"

namespace rix::sync::worker::global {
namespace {

namespace fs = std::filesystem;
using common::settings::ScopedSettings;
using common::settings::Settings;
using rix::testing::endsWithin;
using rix::testing::Succeeded;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// A path as a script's string literal.
std::string lit(const fs::path& path) {
  // Wraps a path in single quotes, escaping backslashes and quotes, so it reads back as the same
  // text inside a JavaScript module. For example, the path C:\a'b becomes 'C:\\a\'b'.
  std::string out = "'";
  for (char c : path.string()) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// Each test gets a temporary tree holding Windows/System32 and rix/installs, with SystemRoot
// pointed at it and the settings installed before the Worker is made. The members are destroyed in
// reverse order, so the worker goes first, then the settings and environment, and the directory
// last.
class ExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before anything resolves a system tool, so "cmd" maps into the temporary System32 rather
    // than a real one.
    env_.set("SystemRoot", (dir_.path() / "Windows").string());
    fs::create_directories(system32());
    fs::create_directories(installRoot());
    // The settings are in place before Worker::New, so the worker starts under this layout.
    settings_.emplace(record());
    // ASSERT inside SetUp stops the test before any body can use an empty worker_.
    Result<Worker> w = Worker::New();
    ASSERT_THAT(w, Succeeded());
    worker_.emplace(std::move(*w));
  }

  fs::path system32() const { return dir_.path() / "Windows" / "System32"; }
  fs::path dataRoot() const { return dir_.path() / "rix"; }
  fs::path installRoot() const { return dataRoot() / "installs"; }

  // The settings of the manager laid out under the test's directory;
  // signatures are judged without revocation checks.
  Settings record(std::string activeVersion = "") const {
    Settings s;
    s.Root = installRoot().string();
    s.ActiveVersion = std::move(activeVersion);
    // With "disabled", signature checks never need to reach a revocation service, so tests run
    // offline.
    s.AuthenticodeRevocation = "disabled";
    return s;
  }

  // A shell script at `path`, parents created, that anyone may run.
  fs::path program(const fs::path& path, std::string_view body) const {
    // Writes a "#!/bin/sh" script and makes it runnable by everyone. Its group and others get
    // execute only, with no read or write.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return path;
  }
  // A script placed in System32 under the given name, such as "cmd.exe", standing in for a system
  // tool.
  fs::path tool(std::string_view name, std::string_view body) const { return program(system32() / name, body); }

  // How `exec(<args>)` settled: "ok:" and the value or "err:" and the
  // message; "threw:" should it ever throw instead.
  std::string exec(std::string_view args) {
    // The module records a synchronous throw as "threw:", and otherwise awaits the promise. The
    // results below show that bad input rejects instead of throwing. The doubled braces are fmt
    // escapes for the literal braces of the JavaScript.
    engine::Context& ctx = worker_->context();
    const std::string module = fmt::format(R"(
        let p;
        try {{ p = exec({}); }} catch (e) {{ globalThis.out = 'threw:' + e.message; }}
        if (p) globalThis.out = await p.then(v => 'ok:' + v, e => 'err:' + e.message);)",
                                           args);
    Result<engine::Value> done = ctx.evalModule(module, "test.js");
    // Failures come back as text rather than ASSERTs, so a broken run shows up as a readable
    // mismatch in the EXPECT_EQ of the caller.
    if (!done) return "module failed: " + done.error().message();
    Result<engine::Value> out = ctx.getGlobal("out");
    if (!out) return "no result: " + out.error().message();
    return ctx.toString(out->get()).value_or("not a string");
  }

  rix::testing::TempDir dir_;
  rix::testing::ScopedEnv env_;
  // These are optional because they can only be built in SetUp, after the environment variable is
  // set.
  std::optional<ScopedSettings> settings_;
  std::optional<Worker> worker_;
};

// The option checks run in a fixed order: timeout, then cwd, then autocreate. So { autocreate: 1,
// cwd: 5, timeout: 'x' } reports timeout. Options set to undefined count as absent, an array is
// taken as an options object, and a throwing getter becomes a rejection with its message.
TEST_F(ExecTest, RejectsBadArgumentsInOrderWithoutThrowing) {
  tool("cmd.exe", "echo ran");
  struct Case {
    std::string args;
    std::string result;
  };
  const Case cases[] = {
      {"", "err:insufficient arguments: exec(command, ...args) or exec(options, command, ...args)"},
      {"{timeout: '100'}, 'cmd'", "err:options.timeout must be a number (milliseconds)"},
      {"{timeout: null}, 'cmd'", "err:options.timeout must be a number (milliseconds)"},
      {"{cwd: 5}, 'cmd'", "err:options.cwd must be a string"},
      {"{autocreate: 'yes'}, 'cmd'", "err:options.autocreate must be a boolean"},
      {"{autocreate: 1, cwd: 5, timeout: 'x'}, 'cmd'", "err:options.timeout must be a number (milliseconds)"},
      {"{autocreate: 1, cwd: 5}, 'cmd'", "err:options.cwd must be a string"},
      {"{}", "err:no command specified"},
      {"{}, 42", "err:command must be a string"},
      {"null, 'cmd'", "err:first argument must be either an options object or a command string"},
      {"42", "err:first argument must be either an options object or a command string"},
      {"{get timeout() { throw new Error('getter'); }}, 'cmd'", "err:Error: getter"},
      {"{timeout: undefined, cwd: undefined, autocreate: undefined}, 'cmd'", "ok:ran"},
      {"[], 'cmd'", "ok:ran"},
      {"'  '", "err:empty command"},
      {"' cmd '", "ok:ran"},
      {"' git '", "err:bare command \"git\" is not allowlisted; use an absolute path (PATH search disabled)"},
      {"'node-gyp'", "err:bare command \"node-gyp\" is not allowlisted; use an absolute path (PATH search disabled)"},
  };
  // Every case calls the same cmd.exe stub, which only echoes "ran", so "ok:ran" marks the calls
  // that got past validation.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(exec(c.args), c.result);
  }
}

// A single await 0 is enough for all three handlers to run, in call order. Both the successful run
// and the two rejections are settled by the time each exec call returns.
TEST_F(ExecTest, ThePromiseIsSettledWhenTheCallReturns) {
  tool("where.exe", "echo found");
  engine::Context& ctx = worker_->context();
  ASSERT_THAT(ctx.evalModule(R"(
      const settled = [];
      for (const p of [exec('where'), exec(), exec('git')]) p.then(() => settled.push('ok'), () => settled.push('err'));
      await 0;
      globalThis.out = settled.join();)",
                             "test.js"),
              Succeeded());
  EXPECT_EQ(ctx.toString(ctx.getGlobal("out")->get()).value_or(""), "ok,err,err");
}

// Name matching ignores case and adds .exe when it is missing, so 'Where' runs where.exe. An
// absent tool is reported by its full System32 path.
TEST_F(ExecTest, SystemToolsComeFromSystem32AndNeverFromPath) {
  tool("cmd.exe", R"([ "$1" = /c ] && shift; eval "$*")");
  tool("where.exe", "printf 'where %s' \"$*\"");
  // Decoys found first on PATH, by name and with the extension.
  program(dir_.path() / "path" / "cmd", "echo decoy");
  program(dir_.path() / "path" / "cmd.exe", "echo decoy");
  program(dir_.path() / "path" / "git", "echo decoy");
  // Decoys are put ahead of the existing PATH. An unset PATH is handled, since std::string cannot
  // be built from a null pointer.
  env_.set("PATH", (dir_.path() / "path").string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""));
  struct Case {
    std::string args;
    std::string result;
  };
  const Case cases[] = {
      {"'cmd', '/c', 'echo hi'", "ok:hi"},
      {"'CMD.EXE', '/c', 'echo hi'", "ok:hi"},
      {"'Where', 'node'", "ok:where node"},
      {"'git'", "err:bare command \"git\" is not allowlisted; use an absolute path (PATH search disabled)"},
      {"'findstr'", "err:system tool not found: " + (system32() / "findstr.exe").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(exec(c.args), c.result);
  }
}

// With an empty root the error names C:\Windows, and with a relative one the tool is still not
// found, even though the file exists below the current directory.
TEST_F(ExecTest, NoSystem32WithoutAnAbsoluteSystemRoot) {
  // The default system root is a drive path, which names no directory
  // here; a relative one would name one below the tool's working directory.
  tool("cmd.exe", "echo ran");
  const fs::path previous = fs::current_path();
  // The relative root "Windows" now names a real tree. EXPECT rather than ASSERT in the loop keeps
  // the restore at the end reachable.
  fs::current_path(dir_.path());
  for (const char* root : {"", "Windows"}) {
    SCOPED_TRACE(root);
    env_.set("SystemRoot", root);
    EXPECT_EQ(exec("'cmd'"),
              fmt::format("err:system tool not found: {}/System32/cmd.exe", *root ? root : "C:\\Windows"));
    // Nor does a path into it pass for a System32 path.
    EXPECT_THAT(exec("'Windows/System32/cmd.exe'"),
                StartsWith("err:Authenticode verification failed for Windows/System32/cmd.exe: "));
  }
  fs::current_path(previous);
}

// A lone command string is split on runs of blanks, and each extra argument is passed as its
// String() value, exactly one argument each. Shell syntax such as $(...) or * reaches the child
// unexpanded, which the injected-file checks confirm.
TEST_F(ExecTest, PassesArgumentsAsTheyAreAfterSplittingTheCommandText) {
  tool("cmd.exe", R"(for a; do printf '[%s]' "$a"; done)");
  tool("my tool.exe", "printf whole");
  struct Case {
    std::string args;
    std::string result;
  };
  const Case cases[] = {
      {"'cmd /c dir'", "ok:[/c][dir]"},
      {"'cmd  /c  ', 'a b'", "ok:[/c][a b]"},
      {"'cmd', 1, true, undefined, null, {}, [1, 2]", "ok:[1][true][undefined][null][[object Object]][1,2]"},
      {"'cmd', '$(touch injected)', '*', '', '\"q\";ls'", "ok:[$(touch injected)][*][][\"q\";ls]"},
      // A path with blanks that exists stays whole.
      {lit(system32() / "my tool.exe"), "ok:whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(exec(c.args), c.result);
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "injected"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "injected"));
}

// On success, standard output is trimmed at both ends, and standard error is ignored. On a nonzero
// exit, a non-empty standard error becomes the message verbatim; otherwise the message is "exit
// status N".
TEST_F(ExecTest, ResolvesWithTheTrimmedStandardOutputOrFailsWithStandardError) {
  struct Case {
    std::string script;
    std::string result;
  };
  const Case cases[] = {
      {"printf '  two\\nlines \\n\\n'", "ok:two\nlines"},
      {"printf out; printf 'note\\n' >&2", "ok:out"},
      {"printf out; printf ' boom \\n' >&2; exit 1", "err:command execution failed:  boom \n"},
      {"printf out; exit 1", "err:command execution failed: exit status 1"},
      {"exit 3", "err:command execution failed: exit status 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    tool("cmd.exe", c.script);
    EXPECT_EQ(exec("'cmd'"), c.result);
  }

  // A System32 file that cannot be started.
  tool("cmd.exe", "echo never");
  // Owner read and write only, with no execute bit, so starting the file fails with permission
  // denied.
  fs::permissions(system32() / "cmd.exe", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(exec("'cmd'"), "err:command execution failed: cannot start " + (system32() / "cmd.exe").string() +
                               ": permission denied");
}

// A limit of 100 prints as "100ms". 0, 0.9 and NaN print as "0s", and -5 prints as "-5ms". A
// fractional limit such as 30000.7 and Infinity both let the child finish.
TEST_F(ExecTest, TimeLimits) {
  const fs::path marker = dir_.path() / "started";
  tool("cmd.exe", "touch " + marker.string() + "; exec sleep 5");
  EXPECT_EQ(exec("{timeout: 100}, 'cmd'"), "err:command timed out after 100ms");

  // A loaded machine may kill the child above before it gets to the marker.
  fs::remove(marker);
  for (const char* limit : {"0", "0.9", "-5", "NaN"}) {
    SCOPED_TRACE(limit);
    const std::string shown = std::string(limit) == "-5" ? "-5ms" : "0s";
    EXPECT_EQ(exec(fmt::format("{{timeout: {}}}, 'cmd'", limit)), "err:command timed out after " + shown);
  }
  // The marker was removed beforehand, so its absence shows that none of the four spent limits
  // started the child.
  EXPECT_FALSE(fs::exists(marker));  // a limit that has passed starts nothing

  tool("cmd.exe", "echo done");
  EXPECT_EQ(exec("{timeout: 30000.7}, 'cmd'"), "ok:done");
  EXPECT_EQ(exec("{timeout: Infinity}, 'cmd'"), "ok:done");
}

// Ending the child is not enough: the run ends at the limit even though the child ignores TERM,
// and the background sleep it spawned must also end.
TEST_F(ExecTest, AChildThatWontEndIsKilledWithWhatItStartedAtTheLimit) {
  // It ignores termination, closes its output early, and leaves behind a
  // process that holds the output open.
  const fs::path pidFile = dir_.path() / "grandchild";
  tool("cmd.exe", "trap '' TERM; sleep 30 & echo $! > " + pidFile.string() +
                      "; exec 1>&- 2>&-; while :; do sleep 1; done");
  // Time enough, on a loaded machine too, for it to note the process first.
  EXPECT_EQ(exec("{timeout: 2000}, 'cmd'"), "err:command timed out after 2s");
  std::ifstream in(pidFile);
  pid_t grandchild = 0;
  in >> grandchild;
  // The pid file must hold a real pid, written by the child before it closed its output; otherwise
  // endsWithin would test nothing.
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(endsWithin(grandchild, std::chrono::seconds(30)));

  // The child ended on its own, but what it left holds its output.
  tool("cmd.exe", "echo out; sleep 30 &");
  // The child exits at once, but its background sleep still holds standard output open. The run
  // still waits for that, then times out at 300 ms.
  EXPECT_EQ(exec("{timeout: 300}, 'cmd'"), "err:command timed out after 300ms");
}

// Both floods, one on standard output and one on standard error, hit the same 256 MiB cap and fail
// with the same message.
TEST_F(ExecTest, OutputPastTheLimitFailsTheRunWithoutShowingIt) {
  // What the child writes to standard error is the tool's too: kept out of
  // the test's output.
  std::fflush(stderr);
  // Keeps a duplicate of the real standard error, so it can be put back once the floods are done.
  const int toolError = ::dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, STDERR_FILENO);
  for (const char* flood : {"exec cat /dev/zero", "printf 'started\\n' >&2; exec cat /dev/zero >&2"}) {
    SCOPED_TRACE(flood);
    tool("cmd.exe", flood);
    EXPECT_EQ(exec("'cmd'"), "err:command execution failed: output exceeded the limit of 256 MiB");
  }
  ::dup2(toolError, STDERR_FILENO);
  ::close(toolError);
  ::close(null);
}

TEST_F(ExecTest, WorkingDirectory) {
  tool("cmd.exe", "pwd");
  const fs::path missing = dir_.path() / "new" / "deeper";
  const fs::path file = dir_.write("file", "x");
  // Under umask 002, a 0777 request would leave 0775. Expecting 0755 for both made levels
  // therefore pins the mode requested for created directories.
  const mode_t umask = ::umask(002);
  EXPECT_EQ(exec(fmt::format("{{cwd: {}, autocreate: true}}, 'cmd'", lit(missing))), "ok:" + missing.string());
  ::umask(umask);
  for (const fs::path& made : {missing, missing.parent_path()}) {
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, static_cast<fs::perms>(0755)) << made;
  }

  struct Case {
    std::string args;
    std::string result;
  };
  // The errors differ by case: a missing directory without autocreate, a regular file used as the
  // directory, and a path below a file that mkdir cannot create.
  const Case cases[] = {
      {fmt::format("{{cwd: {}}}, 'cmd'", lit(missing / "nope")),
       "err:working directory does not exist: " + (missing / "nope").string()},
      {fmt::format("{{cwd: {}, autocreate: true}}, 'cmd'", lit(file)),
       "err:invalid working directory: " + file.string()},
      {fmt::format("{{cwd: {}, autocreate: true}}, 'cmd'", lit(file / "sub")),
       fmt::format("err:failed to create working directory '{0}': mkdir {0}: not a directory", (file / "sub").string())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(exec(c.args), c.result);
  }

  // Without the option: $PWD, else the tool's own.
  env_.set("PWD", missing.string());
  EXPECT_EQ(exec("'cmd'"), "ok:" + missing.string());
  env_.set("PWD", "");
  EXPECT_EQ(exec("'cmd'"), "ok:" + fs::current_path().string());
  env_.set("PWD", (dir_.path() / "gone").string());
  EXPECT_EQ(exec("'cmd'"), "err:working directory does not exist: " + (dir_.path() / "gone").string());
}

// Scripts may run from the install root, from its parent data root, or from anywhere in System32.
// Paths are normalised before the check, so ".." cannot escape. The sibling rix-other shares the
// data root's text prefix and is still refused, and .sh or a bare name is rejected by extension.
TEST_F(ExecTest, ScriptsRunOnlyInsideTheManagedRoots) {
  const fs::path inRoot = program(installRoot() / "v22.1.0" / "tool.cmd", "echo install root");
  const fs::path inParent = program(dataRoot() / ".shim" / "tool.BAT", "echo data root");
  const fs::path outside = program(dir_.path() / "elsewhere" / "tool.cmd", "echo outside");
  const fs::path besideRoot = program(dir_.path() / "rix-other" / "tool.js", "echo beside");
  const fs::path shell = program(dataRoot() / "tool.sh", "echo shell");
  const fs::path bare = program(dataRoot() / "tool", "echo bare");
  const fs::path anyInSystem32 = tool("helper.sh", "echo system");
  struct Case {
    fs::path path;
    std::string result;
  };
  const Case cases[] = {
      {inRoot, "ok:install root"},
      {inParent, "ok:data root"},
      {dataRoot() / "installs" / ".." / ".shim" / "tool.BAT", "ok:data root"},
      {outside, "err:refusing non-RIX script path: " + outside.string()},
      {dataRoot() / ".." / "elsewhere" / "tool.cmd", "err:refusing non-RIX script path: " + outside.string()},
      {besideRoot, "err:refusing non-RIX script path: " + besideRoot.string()},
      {shell, "err:unsupported executable extension for worker exec: .sh"},
      {bare, "err:unsupported executable extension for worker exec: "},
      {anyInSystem32, "ok:system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(exec(lit(c.path)), c.result);
  }

  // With no install root, nothing is inside it.
  Settings unset = record();
  unset.Root = "";
  ScopedSettings noRoot(unset);
  EXPECT_EQ(exec(lit(inRoot)), "err:refusing non-RIX script path: " + inRoot.string());
}

// A name whose last component already has a dot, such as app.v2, is tried only as it is, never
// with .exe. .bat is not among the suffixes tried. The result is the normalised path, while the
// error shows the path as given.
TEST_F(ExecTest, APathWithoutExtensionIsTriedAsItIsThenExeThenCmd) {
  const fs::path dir = dir_.path() / "tools";
  struct Case {
    std::vector<std::string> files;
    std::string name;
    std::string found;  // empty: none
  };
  const Case cases[] = {
      {{"app", "app.exe", "app.cmd"}, "app", "app"},
      {{"app.exe", "app.cmd"}, "app", "app.exe"},
      {{"app.cmd"}, "app", "app.cmd"},
      {{"app.bat"}, "app", ""},
      {{"app.v2", "app.v2.exe"}, "app.v2", "app.v2"},
      {{"app.v2.exe"}, "app.v2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.front());
    fs::remove_all(dir);
    for (const std::string& f : c.files) dir_.write("tools/" + f, "");
    Result<std::string> found = resolveExistingExecutable((dir / "sub" / ".." / c.name).string());
    if (c.found.empty()) {
      EXPECT_THAT(found, rix::testing::FailedWithMessage("executable not found: " +
                                                         (dir / "sub" / ".." / c.name).string()));
    } else {
      EXPECT_THAT(found, ::testing::Optional((dir / c.found).string()));
    }
  }
  // Through exec, the file found is the one judged.
  fs::remove_all(dir);
  program(dir / "app.exe", "");
  program(dir / "app.cmd", "echo cmd");
  // app.exe comes before app.cmd, so the Authenticode check runs on app.exe, an unsigned shell
  // script, and fails. app.cmd is never reached.
  EXPECT_THAT(exec(lit(dir / "app")), StartsWith("err:Authenticode verification failed for " + (dir / "app.exe").string()));
}

TEST_F(ExecTest, ManagedToolCandidatesInTheirOrder) {
  const std::string_view npm[] = {"npm.cmd", "npm.exe"};
  // For each name in turn: install/v<version>, then .nodejs, .shim and .link/nodejs under the data
  // root. An empty version drops the versioned entry. The last two calls expect only the versioned
  // entry, and then no entries at all.
  EXPECT_THAT(managedToolCandidates("/r/installs", "/r", "22.1.0", npm),
              ElementsAre("/r/installs/v22.1.0/npm.cmd", "/r/.nodejs/npm.cmd", "/r/.shim/npm.cmd",
                          "/r/.link/nodejs/npm.cmd", "/r/installs/v22.1.0/npm.exe", "/r/.nodejs/npm.exe",
                          "/r/.shim/npm.exe", "/r/.link/nodejs/npm.exe"));
  const std::string_view node[] = {"node.exe"};
  EXPECT_THAT(managedToolCandidates("/r/installs", "/r", "", node),
              ElementsAre("/r/.nodejs/node.exe", "/r/.shim/node.exe", "/r/.link/nodejs/node.exe"));
  EXPECT_THAT(managedToolCandidates("installs", ".", "1.0.0", node), ElementsAre("installs/v1.0.0/node.exe"));
  EXPECT_THAT(managedToolCandidates(".", ".", "1.0.0", node), ElementsAre());
}

TEST_F(ExecTest, ManagedToolsComeFromTheManagersDirectories) {
  // The active version's own node is looked for first, whatever else there is.
  ScopedSettings active(record(" v22.1.0 "));
  const fs::path versioned = program(installRoot() / "v22.1.0" / "node.exe", "echo versioned");
  program(dataRoot() / ".nodejs" / "node.exe", "echo current");
  // The versioned node is chosen even though .nodejs also has one. Since it is an unsigned script,
  // the check fails on that path.
  EXPECT_THAT(exec("'node', '-v'"),
              StartsWith("err:Authenticode verification failed for " + versioned.string() + ": "));

  program(dataRoot() / ".link" / "nodejs" / "npm.cmd", "echo npm \"$@\"");
  EXPECT_EQ(exec("'NPM', 'ls', '-g'"), "ok:npm ls -g");
  // The message names the four places searched. Only npm.cmd exists under .link, so the npx lookup
  // fails.
  EXPECT_EQ(exec("'npx.cmd'"), "err:RIX-managed npx not found under install/.nodejs/.shim/.link");

  // A root written with a variable, as the setting may hold it.
  env_.set("EXEC_TEST_DATA", dataRoot().string());
  Settings referenced = record();
  // Surrounding blanks are trimmed and %EXEC_TEST_DATA% is expanded from the environment, so the
  // root resolves to the same installs directory.
  referenced.Root = " %EXEC_TEST_DATA%/installs ";
  ScopedSettings viaVariable(referenced);
  EXPECT_EQ(exec("'npm'"), "ok:npm");
}

TEST_F(ExecTest, ExecutablesNeedAValidAuthenticodeSignature) {
  // Trust is limited to the test root certificate, so only images signed under it can verify.
  rix::testing::isolateTrust(env_, dir_, rix::testing::pkiFile("root.pem"));
  const fs::path unsigned_ = dir_.write("tools/plain.exe", rix::testing::makePeImage());
  const fs::path signed_ = dir_.path() / "tools" / "signed.exe";
  ASSERT_THAT(rix::testing::signImageAs(unsigned_, signed_, "signer-ec256"), Succeeded());
  for (const fs::path& image : {unsigned_, signed_}) fs::permissions(image, fs::perms::owner_all);

  EXPECT_THAT(exec(lit(unsigned_)), StartsWith("err:Authenticode verification failed for " + unsigned_.string() +
                                               ": authenticode signature verification failed for plain.exe"));
  // A signed image passes and is started: this system cannot run it.
  EXPECT_EQ(exec(lit(signed_)), "err:command execution failed: cannot start " + signed_.string() +
                                    ": exec format error");
}

// The child sees the tool process environment, not worker_->Env. An empty "$(cat)" shows that its
// standard input is empty rather than inherited.
TEST_F(ExecTest, TheChildGetsTheToolsEnvironmentAndNoInput) {
  env_.set("EXEC_TOOL_VARIABLE", "tool");
  tool("cmd.exe", R"sh(printf '%s|%s|%s' "$EXEC_TOOL_VARIABLE" "$EXEC_SCRIPT_VARIABLE" "$(cat)")sh");
  worker_->Env = {{"EXEC_SCRIPT_VARIABLE", "script"}};
  ASSERT_THAT(worker_->Run("globalThis.out = await exec('cmd');", {}), Succeeded());
  engine::Context& ctx = worker_->context();
  EXPECT_EQ(ctx.toString(ctx.getGlobal("out")->get()).value_or(""), "tool||");
}

// Runs the full sync-run tool: the child's standard error reaches the tool's own standard error
// unchanged, while only the trimmed standard output becomes the resolved value.
TEST(ExecInTheTool, StandardErrorReachesTheToolsOwn) {
  rix::testing::TempDir dir;
  const fs::path cmd = dir.path() / "Windows" / "System32" / "cmd.exe";
  dir.write("Windows/System32/cmd.exe", "#!/bin/sh\nprintf 'warning: one\\n' >&2; echo result\n");
  fs::permissions(cmd, fs::perms::owner_all);
  rix::testing::ProgramExit r = rix::testing::runProgram(
      {rix::testing::kSyncRun, "console.log('resolved:', await exec('cmd'))"}, {},
      {.env = {"SystemRoot=" + (dir.path() / "Windows").string()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "resolved: result\n");
  EXPECT_EQ(r.err, "warning: one\n");
}

}  // namespace
}  // namespace rix::sync::worker::global
