// The runner against real child programs. The children are small shell
// scripts here, and this test program itself on Windows (at the end); the
// runner itself never uses a shell.
#include "platform/process_runner.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"
#include "support/scoped_env.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix::platform {
namespace {

using common::errors::Kind;
using rix::testing::endsWithin;
using rix::testing::FailedWith;
using rix::testing::Succeeded;
using rix::testing::TempDir;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The word "sh" after the script becomes `$0`, so the extra arguments arrive as `$1`, `$2`, and so
// on; `sh("echo $1", {"x"})` runs `/bin/sh -c "echo $1" sh x` and prints "x".
ProcessRequest sh(const std::string& script, std::vector<std::string> extra = {}) {
  ProcessRequest request;
  request.program = "/bin/sh";
  request.arguments = {"-c", script, "sh"};
  request.arguments.insert(request.arguments.end(), extra.begin(), extra.end());
  return request;
}

// A failed run is recorded as a test failure but returns an empty `ProcessResult`, so the caller's
// own checks still run and report the mismatch.
ProcessResult run(const ProcessRequest& request) {
  Result<ProcessResult> result = ProcessRunner::run(request);
  EXPECT_THAT(result, Succeeded());
  return result ? std::move(*result) : ProcessResult{};
}

// Points one of the tool's own standard descriptors elsewhere for a scope.
class Redirect {
 public:
  // The original descriptor is duplicated before `dup2` so that `restore` can put it back; stdio
  // is flushed first so text buffered earlier goes to the old destination. If `dup` fails,
  // `saved_` is -1 and `restore` does nothing.
  Redirect(int target, int to) : target_(target), saved_(::dup(target)) {
    std::fflush(nullptr);
    ::dup2(to, target);
  }
  // Because `restore` sets `saved_` to -1, an explicit `restore` followed by the destructor
  // switches back only once.
  ~Redirect() { restore(); }
  void restore() {
    if (saved_ < 0) return;
    // Text buffered while redirected is flushed into the redirected descriptor before the original
    // comes back.
    std::fflush(nullptr);
    ::dup2(saved_, target_);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  // The standard descriptor number being redirected, such as `STDERR_FILENO`.
  int target_;
  // A duplicate of the original descriptor; -1 once restored or if `dup` failed.
  int saved_;
};

// Reads `fd` until `text` has arrived or `bound` has passed.
std::string readUntil(int fd, std::string_view text, std::chrono::milliseconds bound = 30s) {
  // The loop ends when the text has arrived, the bound passes, `poll` fails or times out, or
  // `read` reports end of file or an error; whatever arrived is returned, possibly without `text`.
  std::string got;
  auto until = std::chrono::steady_clock::now() + bound;
  while (got.find(text) == std::string::npos) {
    // The remaining time is recomputed each round, so many partial reads together still stay
    // within `bound`.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A result of zero is end of file: every writer has closed. Callers that wait for text that
    // never comes use this to read to the end.
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Requests a stop once "ready" comes through the FIFO `ready` (or after a
// bound, should it never come).
std::thread stopWhenReady(const std::filesystem::path& ready, std::stop_source& source) {
  // `source` is captured by reference, so the caller must keep it alive until the thread is
  // joined.
  return std::thread([ready, &source] {
    // A FIFO opened for reading without `O_NONBLOCK` waits in `open` until a writer appears;
    // nonblocking, the open returns at once and the wait moves into the bounded `poll` in
    // `readUntil`.
    int fd = ::open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    readUntil(fd, "ready");
    ::close(fd);
    // The stop is requested even if "ready" never came, so after the 30-second bound the run is
    // stopped rather than left hanging.
    source.request_stop();
  });
}

// Fixture for the POSIX tests; it gives each test a temporary directory and checks after each one
// that no child process is left behind.
class ProcessRunnerTest : public ::testing::Test {
 protected:
  // Every run waits for its child on every way out: nothing is left to reap.
  void TearDown() override {
    // `waitpid(-1, ..., WNOHANG)` returns -1 with `ECHILD` only when the process has no children
    // at all; a child still running or not yet reaped would give 0 or its pid.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }

  // Creates a named pipe, readable and writable by the owner only, in the test's directory; a
  // failed `mkfifo` is recorded, but the path is still returned.
  std::filesystem::path fifo(const std::string& name) {
    std::filesystem::path path = dir.path() / name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }

  TempDir dir;
};

TEST_F(ProcessRunnerTest, ReportsTheExitAndCapturesBothStreams) {
  struct Case {
    std::string script;
    int exitCode;
    std::string output, error;
  };
  // The third case checks that NUL bytes survive capture on both streams. The fourth case is a
  // shell that kills itself: a death by signal is reported as 128 plus the signal number, so
  // `SIGTERM` (15) gives 143.
  const Case cases[] = {
      {"exit 0", 0, "", ""},
      {"printf out; printf err >&2; exit 3", 3, "out", "err"},
      {"printf 'a\\000b'; printf 'c\\000' >&2", 0, std::string("a\0b", 3), std::string("c\0", 2)},
      {"kill -TERM $$", 128 + SIGTERM, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ProcessResult r = run(sh(c.script));
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(r.timedOut || r.stopped);
    // A nonzero exit becomes a failed `Status` of kind `Other`, while a zero exit succeeds.
    Status status = exitStatusOf(r);
    if (c.exitCode == 0) {
      EXPECT_THAT(status, Succeeded());
    } else {
      ASSERT_THAT(status, FailedWith(Kind::Other));
      EXPECT_EQ(status.error().message(), fmt::format("exit status {}", c.exitCode));
      // The error is wrapped with context first, so this checks that `as<ExitStatus>` still finds
      // the exit code through the wrapping.
      const ExitStatus* exit = common::errors::as<ExitStatus>(common::errors::wrap("context", status.error()));
      ASSERT_NE(exit, nullptr);
      EXPECT_EQ(exit->code, c.exitCode);
    }
  }
}

TEST_F(ProcessRunnerTest, PassesArgumentsWithoutInterpretingThem) {
  // `for a;` loops over the positional parameters and prints each one in brackets. Spaces,
  // `$HOME`, `*`, quotes and `;ls` come back verbatim, and the empty argument as `[]`, so each one
  // reached the child as a separate argument.
  ProcessResult r = run(sh("for a; do printf '[%s]' \"$a\"; done", {"a b", "$HOME", "*", "", "'q'", "\"d\";ls"}));
  EXPECT_EQ(r.output, "[a b][$HOME][*][]['q'][\"d\";ls]");
}

TEST_F(ProcessRunnerTest, JoinsStandardErrorWithOutputInTheOrderWritten) {
  ProcessRequest request = sh("printf a; printf b >&2; printf c");
  // Standard error goes into the same pipe as standard output, so the pieces keep the order in
  // which they were written and nothing is captured as error.
  request.error = OutputHandling::IntoOutput;
  ProcessResult r = run(request);
  EXPECT_EQ(r.output, "abc");
  EXPECT_EQ(r.error, "");
}

TEST_F(ProcessRunnerTest, CopiesToTheToolsStreamWhileTheChildRuns) {
  // The child cannot finish before the test has seen its first piece on the
  // tool's standard error: it waits for a line the test sends only then.
  std::filesystem::path gate = fifo("gate");
  // The script writes "first", then blocks reading a line from the gate FIFO given as `$1`, and
  // only then writes "second" and "out".
  ProcessRequest request = sh("printf first >&2; read x < \"$1\"; printf second >&2; printf out", {gate.string()});
  request.error = OutputHandling::CaptureAndCopy;
  // A pipe that stands in for the tool's standard error, so the test can read what
  // `CaptureAndCopy` copies there.
  int toolErr[2];
  ASSERT_EQ(::pipe2(toolErr, O_CLOEXEC), 0);
  std::string early, late;
  Result<ProcessResult> result;
  {
    Redirect redirect(STDERR_FILENO, toolErr[1]);
    // The run blocks until the child ends, and the child waits for the gate, so the run goes on
    // another thread while this one reads and releases it.
    std::thread runner([&] { result = ProcessRunner::run(request); });
    // Seeing "first" here, before the gate opens, proves that copying happens while the child is
    // still running.
    early = readUntil(toolErr[0], "first");
    // Held open (for reading too, so this never blocks) until the child has
    // read the line, which releases it whatever the test saw.
    int release = ::open(gate.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::write(release, "go\n", 3), 3);
    // Joining before the redirect is restored means every copy to the tool's standard error has
    // gone into the pipe.
    runner.join();
    ::close(release);
    redirect.restore();
    ::close(toolErr[1]);
    late = readUntil(toolErr[0], "\x04");  // to the end
    ::close(toolErr[0]);
  }
  EXPECT_EQ(early, "first");
  EXPECT_EQ(late, "second");
  ASSERT_THAT(result, Succeeded());
  // The captured error holds both pieces even though each was also copied to the tool's stream.
  EXPECT_EQ(result->error, "firstsecond");
  EXPECT_EQ(result->output, "out");
}

// With `Inherit`, the child writes straight into the tool's own descriptors. With `IntoOutput`
// while output is inherited, standard error goes to the tool's standard output as well.
TEST_F(ProcessRunnerTest, InheritedStreamsAreTheToolsOwn) {
  struct Case {
    OutputHandling error;
    std::string toolOutput, toolError;
  };
  const Case cases[] = {
      {OutputHandling::Inherit, "ac", "b"},
      {OutputHandling::IntoOutput, "abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toolOutput);
    std::filesystem::path outFile = dir.path() / "out", errFile = dir.path() / "err";
    // Both files are close-on-exec, so the child can reach them only through the redirected
    // standard descriptors.
    int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ProcessRequest request = sh("printf a; printf b >&2; printf c");
    request.output = OutputHandling::Inherit;
    request.error = c.error;
    Result<ProcessResult> result;
    {
      // Both redirects are restored at the end of this block, before the files are closed and
      // read.
      Redirect toOut(STDOUT_FILENO, out), toErr(STDERR_FILENO, err);
      result = ProcessRunner::run(request);
    }
    ::close(out);
    ::close(err);
    ASSERT_THAT(result, Succeeded());
    // Inherited streams leave nothing in either captured string.
    EXPECT_EQ(result->output + result->error, "");
    std::ifstream outText(outFile), errText(errFile);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outText), {}), c.toolOutput);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(errText), {}), c.toolError);
  }
}

TEST_F(ProcessRunnerTest, RunsInTheWorkingDirectory) {
  std::filesystem::path work = dir.path() / "work";
  std::filesystem::create_directories(work / "bin");
  // `pwd -P` prints the physical path, so it is compared against the canonical path, which
  // resolves any symbolic link in the temporary directory's path.
  ProcessRequest request = sh("pwd -P");
  request.workingDirectory = work;
  EXPECT_EQ(run(request).output, std::filesystem::canonical(work).string() + "\n");

  // A relative program is the tool's, not one beside the working directory.
  std::filesystem::path tool = dir.path() / "tool";
  std::filesystem::create_directories(tool / "bin");
  // Two scripts with the same relative path, one under the tool's directory and one under the
  // working directory; each prints where it lies.
  dir.write("tool/bin/which", "#!/bin/sh\nprintf tool\n");
  dir.write("work/bin/which", "#!/bin/sh\nprintf work\n");
  for (const char* script : {"tool/bin/which", "work/bin/which"}) {
    // `owner_all` makes both scripts executable.
    std::filesystem::permissions(dir.path() / script, std::filesystem::perms::owner_all);
  }
  std::filesystem::path previous = std::filesystem::current_path();
  // The tool's own current directory moves to `tool`. It is moved back right after the run, before
  // any assertion can end the test with it changed.
  std::filesystem::current_path(tool);
  request = ProcessRequest();
  request.program = "bin/which";
  request.workingDirectory = work;
  Result<ProcessResult> relative = ProcessRunner::run(request);
  std::filesystem::current_path(previous);
  ASSERT_THAT(relative, Succeeded());
  // "tool" shows that the relative program was resolved against the tool's current directory, not
  // against `workingDirectory`.
  EXPECT_EQ(relative->output, "tool");
}

TEST_F(ProcessRunnerTest, RefusesBadRequestsBeforeStartingAnything) {
  std::filesystem::path file = dir.write("file", "x");
  struct Case {
    std::string name;
    ProcessRequest request;
  };
  // Every case that has a program would run `touch ran` in the temporary directory if it started,
  // so the missing file at the end shows that none started. The index assignments below depend on
  // this order of cases.
  std::vector<Case> cases = {
      {"missing working directory", sh("touch ran")},
      {"working directory is a file", sh("touch ran")},
      {"no program", {}},
      {"NUL in an argument", sh("touch ran", {std::string("a\0b", 3)})},
      {"empty variable name", sh("touch ran")},
      {"= in a variable name", sh("touch ran")},
      {"output into itself", sh("touch ran")},
  };
  cases[0].request.workingDirectory = dir.path() / "missing";
  cases[1].request.workingDirectory = file;
  cases[4].request.environment = {{"", "x"}};
  cases[5].request.environment = {{"A=B", "x"}};
  // Sending standard output into the output itself is refused as an argument error.
  cases[6].request.output = OutputHandling::IntoOutput;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases without a directory get the temporary directory, so `ran` would appear there if
    // anything ran.
    if (c.request.workingDirectory.empty()) c.request.workingDirectory = dir.path();
    EXPECT_THAT(ProcessRunner::run(c.request), FailedWith(Kind::InvalidArgument));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
}

TEST_F(ProcessRunnerTest, InheritsTheEnvironmentWithOverrides) {
  rix::testing::ScopedEnv env;
  // These are set in the tool's own environment, so the child can only see them by inheriting it.
  env.set("RUNNER_INHERITED", "from the tool").set("RUNNER_REPLACED", "old");
  // The script prints the three values, then counts the entries named `RUNNER_REPLACED`. A count
  // of 1 means the override replaced the inherited entry instead of adding a second one.
  ProcessRequest request = sh("printf '%s|%s|%s|' \"$RUNNER_INHERITED\" \"$RUNNER_REPLACED\" \"$RUNNER_ADDED\";"
                              "env | grep -c '^RUNNER_REPLACED='");
  request.environment = {{"RUNNER_REPLACED", "new"}, {"RUNNER_ADDED", "a=b c"}};
  EXPECT_EQ(run(request).output, "from the tool|new|a=b c|1\n");
}

TEST_F(ProcessRunnerTest, StartFailuresSayWhy) {
  // Written without execute permission, so starting it fails as access denied.
  std::filesystem::path plain = dir.write("plain", "#!/bin/sh\n");
  // Executable, but its content is not a valid program image, so the start fails with an exec
  // format error.
  std::filesystem::path garbage = dir.write("garbage", "\x7f" "ELF not really");
  // The script exists, but its interpreter does not, which is still reported as not found.
  std::filesystem::path noInterpreter = dir.write("orphan", "#!/nonexistent/interpreter\n");
  std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);
  std::filesystem::permissions(noInterpreter, std::filesystem::perms::owner_all);
  struct Case {
    std::filesystem::path program;
    Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {dir.path() / "missing", Kind::NotFound, "no such file or directory"},
      {noInterpreter, Kind::NotFound, "no such file or directory"},
      {plain, Kind::AccessDenied, "permission denied"},
      {dir.path(), Kind::AccessDenied, "permission denied"},
      {garbage, Kind::Other, "exec format error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ProcessRequest request;
    request.program = c.program;
    Result<ProcessResult> r = ProcessRunner::run(request);
    EXPECT_THAT(r, FailedWith(c.kind));
    // The message is "cannot start", the program path, and the system's lowercase description of
    // the error.
    EXPECT_THAT(r, rix::testing::FailedWithMessage("cannot start " + c.program.string() + ": " + c.text));
  }
}

TEST_F(ProcessRunnerTest, KillsAChildThatIgnoresTerminationAtTheTimeLimit) {
  // `trap '' TERM` makes the shell ignore `SIGTERM`, and `exec` keeps that for `sleep`. The runner
  // therefore has to escalate to `SIGKILL`, giving 128 + 9 = 137.
  ProcessRequest request = sh("trap '' TERM; printf before; exec sleep 30");
  request.timeLimit = 200ms;
  ProcessResult r = run(request);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(r.exitCode, 128 + SIGKILL);
  EXPECT_EQ(r.output, "before");
  // A run that hit its time limit becomes a `Timeout` error.
  EXPECT_THAT(exitStatusOf(r), FailedWith(Kind::Timeout));
}

TEST_F(ProcessRunnerTest, ALimitThatHasPassedStartsNothing) {
  // A zero or negative limit has already passed: nothing is started, the result is marked timed
  // out, and the exit code is -1.
  for (auto limit : {0ms, -5ms}) {
    ProcessRequest request = sh("touch \"$1\"", {(dir.path() / "ran").string()});
    request.timeLimit = limit;
    ProcessResult r = run(request);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
}

// The child prints its pid and field 5 of `/proc/<pid>/stat`, which is its process group id.
TEST_F(ProcessRunnerTest, LeadsAProcessGroupOnlyWhenItMayBeKilled) {
  std::stop_source source;
  struct Case {
    std::string name;
    std::optional<std::chrono::milliseconds> limit;
    std::stop_token stop;
    bool leads;
  };
  // A limit so large that adding it to the clock would overflow still counts as a way the child
  // may be killed.
  const Case cases[] = {
      {"no limit", std::nullopt, {}, false},
      {"a time limit", 30s, {}, true},
      {"a limit past the clock's end", std::chrono::milliseconds::max(), {}, true},
      {"a stop token", std::nullopt, source.get_token(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessRequest request = sh("echo $$ $(cut -d' ' -f5 /proc/$$/stat)");
    request.timeLimit = c.limit;
    request.stop = c.stop;
    std::istringstream words(run(request).output);
    pid_t pid = 0, group = 0;
    words >> pid >> group;
    ASSERT_GT(pid, 0);
    // A leader's group id equals its own pid; otherwise the child stays in the test's group.
    EXPECT_EQ(group, c.leads ? pid : ::getpgrp());
  }
}

TEST_F(ProcessRunnerTest, AGrandchildHoldingTheStreamsDiesWithTheGroup) {
  // The background `sleep` inherits both output pipes. The child exits 0 at once, but the pipes
  // stay open, so the run lasts until the time limit and then kills the whole group.
  ProcessRequest request = sh("sleep 30 & echo $!; exit 0");
  request.timeLimit = 300ms;
  ProcessResult r = run(request);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);  // the child itself had ended on its own
  // The first line of output is the grandchild's pid, as printed from `$!`.
  pid_t grandchild = std::atoi(r.output.c_str());
  ASSERT_GT(grandchild, 0) << r.output;
  EXPECT_TRUE(endsWithin(grandchild, 30s));
}

TEST_F(ProcessRunnerTest, AProcessThatLeftTheGroupDoesNotHoldTheRunnerAfterAKill) {
  // The grandchild leaves the group and keeps standard output open far
  // longer than the test may take; once it has, the child reports ready and
  // the test stops the run.
  std::filesystem::path left = fifo("left"), ready = fifo("ready");
  // `setsid` puts the grandchild in a new session, outside the child's group. It writes its pid
  // into the FIFO `left`; the child reads it, echoes it to standard output, signals ready and
  // sleeps. The grandchild keeps standard output open throughout.
  ProcessRequest request = sh(
      "setsid sh -c 'echo $$ > \"$1\"; exec sleep 1000' sh \"$1\" & read pid < \"$1\"; echo $pid;"
      "echo ready > \"$2\"; exec sleep 1000",
      {left.string(), ready.string()});
  std::stop_source source;
  request.stop = source.get_token();
  std::thread stopper = stopWhenReady(ready, source);
  ProcessResult r = run(request);
  stopper.join();
  // The run returned after the stop even though the escaped process still holds the output pipe.
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.exitCode, 128 + SIGKILL);
  pid_t escaped = std::atoi(r.output.c_str());
  ASSERT_GT(escaped, 0) << r.output;
  // Killing the group did not reach the escaped process: it is still alive.
  EXPECT_FALSE(endsWithin(escaped, 0ms));
  ::kill(escaped, SIGKILL);
}

TEST_F(ProcessRunnerTest, TheChildGetsNoInputAndNoOtherDescriptor) {
  // One descriptor the tool holds without close-on-exec, as a library might.
  int leaky = ::open("/dev/zero", O_RDONLY);
  // It must lie above the standard descriptors, so an inherited copy would show up in the child as
  // an extra number.
  ASSERT_GT(leaky, STDERR_FILENO);
  // The script prints where standard input points, then lists the shell's open descriptors. The
  // `-e` check skips entries that no longer exist, such as the one the glob used to read the
  // directory.
  ProcessResult r = run(sh("readlink /proc/$$/fd/0; for f in /proc/$$/fd/*; do [ -e \"$f\" ] && printf '%s ' "
                           "\"${f##*/}\"; done"));
  ::close(leaky);
  // Standard input is `/dev/null`, and only descriptors 0, 1 and 2 are open.
  EXPECT_EQ(r.output, "/dev/null\n0 1 2 ");
}

TEST_F(ProcessRunnerTest, LargeOutputOnBothStreamsAtOnce) {
  // 128 MiB on output and 16 MiB on error at once (`128u << 20` is 134217728 bytes). The runner
  // must drain both pipes together, or the child blocks on whichever pipe is full.
  constexpr std::size_t kOut = 128u << 20, kErr = 16u << 20;
  // One `head` writes standard error in the background while the other writes standard output;
  // `wait` keeps the shell alive until both are done.
  ProcessResult r = run(sh(fmt::format("head -c {} /dev/zero >&2 & head -c {} /dev/zero; wait", kErr, kOut)));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output.size(), kOut);
  EXPECT_EQ(r.error.size(), kErr);
}

TEST_F(ProcessRunnerTest, KillsAChildWhoseCapturedOutputPassesTheLimit) {
  constexpr std::size_t kLimit = 1u << 20;
  struct Case {
    std::string script;
    bool exceeded;
  };
  // The third case keeps writing from a grandchild after the child has become `sleep`. The fourth
  // writes exactly the limit on each stream, 2 MiB in all, which does not count as passing it.
  const Case cases[] = {
      {"exec cat /dev/zero", true},
      {"exec cat /dev/zero >&2", true},
      // A grandchild writing keeps the group's writer alive past the child.
      {"cat /dev/zero & exec sleep 30", true},
      {fmt::format("head -c {} /dev/zero; head -c {} /dev/zero >&2", kLimit, kLimit), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ProcessRequest request = sh(c.script);
    request.outputLimit = kLimit;
    ProcessResult r = run(request);
    EXPECT_EQ(r.outputLimitExceeded, c.exceeded);
    EXPECT_FALSE(r.timedOut || r.stopped);
    if (c.exceeded) {
      EXPECT_EQ(r.exitCode, 128 + SIGKILL);
      // The capture may hold more than the limit, up to what arrived before the kill.
      EXPECT_GT(std::max(r.output.size(), r.error.size()), kLimit);
      // A run killed for output becomes this error message.
      EXPECT_THAT(exitStatusOf(r), rix::testing::FailedWithMessage("output exceeded the limit"));
    } else {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.output.size() + r.error.size(), 2 * kLimit);
    }
  }
}

TEST_F(ProcessRunnerTest, AStopRequestKillsTheChild) {
  std::stop_source early;
  // The stop is requested before the run begins, so nothing starts: the result is marked stopped
  // and `ran` is never created.
  early.request_stop();
  ProcessRequest notStarted = sh("touch \"$1\"", {(dir.path() / "ran").string()});
  notStarted.stop = early.get_token();
  EXPECT_TRUE(run(notStarted).stopped);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));

  // Stopped from another thread once the child says it runs.
  std::filesystem::path ready = fifo("ready");
  std::stop_source source;
  ProcessRequest request = sh("echo ready > \"$1\"; exec sleep 30", {ready.string()});
  request.stop = source.get_token();
  std::thread stopper = stopWhenReady(ready, source);
  ProcessResult r = run(request);
  stopper.join();
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 128 + SIGKILL);
  // A stopped run becomes a `Cancelled` error.
  EXPECT_THAT(exitStatusOf(r), FailedWith(Kind::Cancelled));
}

}  // namespace
}  // namespace rix::platform

#else  // _WIN32

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"
#include "support/temp_dir.h"

namespace rix::platform {
namespace {

using common::errors::Kind;
using rix::testing::FailedWith;
using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;
using rix::testing::TempDir;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The children are this program, started again with a role in this
// variable; the role runs before the tests could and ends the process.
constexpr wchar_t kRoleVariable[] = L"RIX_RUNNER_TEST_CHILD";
// What the runner gives a child it killed.
constexpr int kKilled = 137;

// Converts in two calls: the first measures the UTF-8 size and the second fills a string of that
// size. Empty input returns early.
std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// `WriteFile` on the raw standard handle bypasses the C runtime's buffers, so each piece reaches
// the pipe at once and in the order written.
void put(DWORD stream, std::string_view text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Runs the child role named in the environment, if any; its exit code.
std::optional<int> childRole() {
  wchar_t role[32] = {};
  // Without the variable, this process is not a child, and the tests run as usual.
  if (GetEnvironmentVariableW(kRoleVariable, role, 32) == 0) return std::nullopt;
  int count = 0;
  // `args` drops `argv[0]`, the program path, and keeps only the arguments the runner passed.
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args(argv + 1, argv + count);
  LocalFree(argv);
  const std::wstring_view name = role;
  if (name == L"args") {  // each argument as the C runtime reads it, in brackets
    for (const std::wstring& a : args) put(STD_OUTPUT_HANDLE, "[" + utf8(a) + "]");
    return 0;
  }
  if (name == L"streams") {  // out, err, and the exit code asked for
    put(STD_OUTPUT_HANDLE, "out");
    put(STD_ERROR_HANDLE, "err");
    return std::stoi(args.at(0));
  }
  // Alternates the streams, so joining them can be checked for order.
  if (name == L"order") {
    put(STD_OUTPUT_HANDLE, "a");
    put(STD_ERROR_HANDLE, "b");
    put(STD_OUTPUT_HANDLE, "c");
    return 0;
  }
  if (name == L"env") {  // each variable's value and how many entries have its name
    wchar_t* block = GetEnvironmentStringsW();
    for (const std::wstring& a : args) {
      int entries = 0;
      // The environment block is a run of NUL-terminated entries ending in an empty one.
      for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
        const std::wstring_view entry(e);
        // An entry counts when its name matches the argument, ignoring case, and is followed
        // directly by `=`.
        entries += entry.size() > a.size() && entry[a.size()] == L'=' &&
                   CompareStringOrdinal(e, static_cast<int>(a.size()), a.c_str(), static_cast<int>(a.size()), TRUE) ==
                       CSTR_EQUAL;
      }
      wchar_t value[256] = {};
      // Reads the value into a 256-character buffer; a variable that is not set leaves it empty.
      GetEnvironmentVariableW(a.c_str(), value, 256);
      put(STD_OUTPUT_HANDLE, utf8(value) + "|" + std::to_string(entries) + "|");
    }
    FreeEnvironmentStringsW(block);
    return 0;
  }
  if (name == L"cwd") {
    wchar_t dir[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, dir);
    put(STD_OUTPUT_HANDLE, utf8(dir));
    return 0;
  }
  if (name == L"sleep") {
    put(STD_OUTPUT_HANDLE, "before");
    Sleep(static_cast<DWORD>(std::stoul(args.at(0))));
    return 0;
  }
  if (name == L"grandchild") {  // leaves a sleeping child holding both streams
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The grandchild inherits this process's environment, so it runs the `sleep` role.
    SetEnvironmentVariableW(kRoleVariable, L"sleep");
    // The quoted path is `argv[0]`, so the grandchild's only argument is 60000 milliseconds.
    std::wstring line = L"\"" + std::wstring(self) + L"\" 60000";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Marking both handles inheritable, with `bInheritHandles` TRUE below, makes the grandchild
    // share both output pipes.
    SetHandleInformation(startup.hStdOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(startup.hStdError, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION created{};
    // A failed start exits with 9.
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &created)) return 9;
    put(STD_OUTPUT_HANDLE, std::to_string(created.dwProcessId) + "\n");
    return 0;
  }
  if (name == L"input") {  // what a read of standard input gives
    char buffer[8];
    // `got` starts at 99, so a value left untouched would show. The expected "true 0" is a
    // successful read of zero bytes.
    DWORD got = 99;
    const BOOL read = ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr);
    put(STD_OUTPUT_HANDLE, fmt::format("{} {}", read != 0, got));
    return 0;
  }
  if (name == L"handle") {  // whether the handle value given names anything here
    DWORD flags = 0;
    // The handle arrives as its decimal value.
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(args.at(0))));
    put(STD_OUTPUT_HANDLE, GetHandleInformation(handle, &flags) ? "open" : "closed");
    return 0;
  }
  if (name == L"job") {
    BOOL inJob = FALSE;
    IsProcessInJob(GetCurrentProcess(), nullptr, &inJob);
    put(STD_OUTPUT_HANDLE, inJob ? "job" : "none");
    return 0;
  }
  if (name == L"write") {  // so many bytes to standard output and error, in turns
    std::uint64_t out = std::stoull(args.at(0)), err = std::stoull(args.at(1));
    // Each round writes a chunk of up to 64 KiB to error and then to output, so both pipes fill
    // together. A runner that drained one pipe at a time would stall the child.
    static char block[64 * 1024];
    std::fill(std::begin(block), std::end(block), 'x');
    while (out > 0 || err > 0) {
      const DWORD e = static_cast<DWORD>(std::min<std::uint64_t>(err, sizeof block));
      const DWORD o = static_cast<DWORD>(std::min<std::uint64_t>(out, sizeof block));
      DWORD written = 0;
      if (e > 0 && !WriteFile(GetStdHandle(STD_ERROR_HANDLE), block, e, &written, nullptr)) return 3;
      if (o > 0 && !WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), block, o, &written, nullptr)) return 3;
      err -= e;
      out -= o;
    }
    return 0;
  }
  // An unknown role exits with 100.
  return 100;
}

// A namespace-scope initializer runs before the test framework starts, so a child process runs its
// role and exits through `ExitProcess` before any test could run.
const bool kNotAChild = [] {
  if (std::optional<int> code = childRole()) ExitProcess(static_cast<UINT>(*code));
  return true;
}();

std::filesystem::path self() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// The program is this executable; the role reaches it through an environment override of the same
// variable that `childRole` reads.
ProcessRequest child(const std::string& role, std::vector<std::string> arguments = {}) {
  ProcessRequest request;
  request.program = self();
  request.arguments = std::move(arguments);
  request.environment = {{"RIX_RUNNER_TEST_CHILD", role}};
  return request;
}

ProcessResult run(const ProcessRequest& request) {
  Result<ProcessResult> result = ProcessRunner::run(request);
  EXPECT_THAT(result, Succeeded());
  return result ? std::move(*result) : ProcessResult{};
}

// If the process cannot be opened, it counts as ended; otherwise this waits up to `bound` for it
// to exit.
bool endsWithin(DWORD pid, std::chrono::milliseconds bound) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, static_cast<DWORD>(bound.count())) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

TEST(ProcessRunnerWindows, ReportsTheExitAndCapturesBothStreams) {
  // Only the nonzero code is checked for its error message.
  for (int code : {0, 3}) {
    ProcessResult r = run(child("streams", {std::to_string(code)}));
    EXPECT_EQ(r.exitCode, code);
    EXPECT_EQ(r.output, "out");
    EXPECT_EQ(r.error, "err");
    if (code != 0) {
      EXPECT_THAT(exitStatusOf(r), FailedWithMessage("exit status 3"));
    }
  }
}

TEST(ProcessRunnerWindows, ArgumentsArriveAsTheyWereGiven) {
  // Spaces, quotes, trailing and doubled backslashes, tabs, newlines, `%PATH%` and non-ASCII text
  // must all survive quoting and UTF-8 to UTF-16 conversion and come back unchanged.
  const std::vector<std::string> arguments = {
      "a b", "", "\"quoted\"", "trailing\\", "two\\\\ \\\"x", "tab\there", "new\nline", "%PATH%", "ü€", "a\\\\b", "\\"};
  std::string expected;
  for (const std::string& a : arguments) expected += "[" + a + "]";
  EXPECT_EQ(run(child("args", arguments)).output, expected);
}

TEST(ProcessRunnerWindows, JoinsStandardErrorWithOutputInTheOrderWritten) {
  ProcessRequest request = child("order");
  request.error = OutputHandling::IntoOutput;
  ProcessResult r = run(request);
  EXPECT_EQ(r.output, "abc");
  EXPECT_EQ(r.error, "");
}

TEST(ProcessRunnerWindows, OverridesReplaceVariablesWhateverTheCaseOfTheirNames) {
  SetEnvironmentVariableW(L"RUNNER_INHERITED", L"from the tool");
  SetEnvironmentVariableW(L"RUNNER_REPLACED", L"old");
  ProcessRequest request = child("env", {"RUNNER_INHERITED", "RUNNER_REPLACED", "RUNNER_ADDED"});
  // The lowercase name must replace the uppercase inherited variable; a count of 1 shows there is
  // no second entry.
  request.environment.emplace("runner_replaced", "new");
  request.environment.emplace("RUNNER_ADDED", "a=b c");
  ProcessResult r = run(request);
  // Both variables are removed before the result is checked, so no other test sees them.
  SetEnvironmentVariableW(L"RUNNER_INHERITED", nullptr);
  SetEnvironmentVariableW(L"RUNNER_REPLACED", nullptr);
  // Each name gives its value, then the number of entries with that name.
  EXPECT_EQ(r.output, "from the tool|1|new|1|a=b c|1|");
}

TEST(ProcessRunnerWindows, RunsInTheWorkingDirectoryAndFindsARelativeProgramFromTheTools) {
  TempDir dir;
  std::filesystem::path work = dir.path() / "work dir";
  std::filesystem::create_directories(work);
  // A copy of this executable placed only in the working directory.
  std::filesystem::copy_file(self(), work / "copy.exe");
  ProcessRequest request = child("cwd");
  request.workingDirectory = work;
  EXPECT_EQ(run(request).output, work.string());

  // "copy.exe" lies in the working directory only: it is not the one run.
  std::filesystem::path previous = std::filesystem::current_path();
  // The tool's current directory becomes the executable's own, so a bare file name resolves there.
  std::filesystem::current_path(self().parent_path());
  request.program = "copy.exe";
  Result<ProcessResult> relative = ProcessRunner::run(request);
  request.program = self().filename();
  Result<ProcessResult> own = ProcessRunner::run(request);
  std::filesystem::current_path(previous);
  // `copy.exe` is not found, because a relative program is resolved against the tool's directory,
  // not against the working directory.
  EXPECT_THAT(relative, FailedWith(Kind::NotFound));
  ASSERT_THAT(own, Succeeded());
  // The program found from the tool's directory still runs in the working directory.
  EXPECT_EQ(own->output, work.string());
}

TEST(ProcessRunnerWindows, RefusesBadRequestsBeforeStartingAnything) {
  TempDir dir;
  std::filesystem::path file = dir.write("file", "x");
  struct Case {
    std::string name;
    ProcessRequest request;
  };
  std::vector<Case> cases = {
      {"missing working directory", child("args")},
      {"working directory is a file", child("args")},
      {"NUL in an argument", child("args", {std::string("a\0b", 3)})},
      {"= in a variable name", child("args")},
      {"output into itself", child("args")},
  };
  cases[0].request.workingDirectory = dir.path() / "missing";
  cases[1].request.workingDirectory = file;
  cases[3].request.environment.emplace("A=B", "x");
  cases[4].request.output = OutputHandling::IntoOutput;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(ProcessRunner::run(c.request), FailedWith(Kind::InvalidArgument));
  }
}

TEST(ProcessRunnerWindows, StartFailuresSayWhy) {
  TempDir dir;
  // Has a program's extension but not a valid program image, so the start fails with kind `Other`.
  std::filesystem::path notAProgram = dir.write("plain.exe", "MZ not really");
  struct Case {
    std::filesystem::path program;
    Kind kind;
  };
  // A missing batch file is also reported as not found.
  const Case cases[] = {
      {dir.path() / "missing.exe", Kind::NotFound},
      {dir.path() / "missing.cmd", Kind::NotFound},
      {dir.path(), Kind::AccessDenied},
      {notAProgram, Kind::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.string());
    ProcessRequest request;
    request.program = c.program;
    Result<ProcessResult> r = ProcessRunner::run(request);
    EXPECT_THAT(r, FailedWith(c.kind));
    // Only the prefix is checked; the system's description of the error follows it.
    EXPECT_THAT(r, FailedWithMessage(StartsWith("cannot start " + c.program.string() + ": ")));
  }
}

// A batch file that runs this program with its own arguments, from a
// directory whose name would expand were percent signs left alone.
std::filesystem::path passingBatchFile(const TempDir& dir) {
  // `@` keeps the line from being echoed, and `%*` passes every argument on to this executable,
  // which runs the `args` role through the inherited environment.
  return dir.write("a %PATH% b/pass.cmd", "@\"" + self().string() + "\" %*\r\n");
}

std::string bracketed(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& a : arguments) text += "[" + a + "]";
  return text;
}

TEST(ProcessRunnerWindows, ABatchFileGetsItsArgumentsUninterpreted) {
  TempDir dir;
  const std::vector<std::string> arguments = {"plain", "a b", "&whoami", "x|y",        "^caret",  "",
                                              "back\\", "(p)", "<in>",    "!bang!",     "semi;colon", "com,ma",
                                              "a\\\\b\\"};
  // The program becomes the batch file, but the role variable stays, so the executable it runs
  // prints the arguments it received.
  ProcessRequest request = child("args", arguments);
  request.program = passingBatchFile(dir);
  ProcessResult r = run(request);
  EXPECT_EQ(r.output, bracketed(arguments));
  EXPECT_EQ(r.exitCode, 0);

  // A quote is doubled, which is what keeps cmd.exe's count of quotes right;
  // a C runtime after it reads the pair as one quote, the script sees both.
  request.program = dir.write("first.cmd", "@echo %1& echo %2\r\n");
  request.arguments = {"q\"uote&whoami", "x"};
  // The first argument arrives quoted with its inner quote doubled, so `&whoami` stays inside the
  // quotes and runs nothing.
  EXPECT_EQ(run(request).output, "\"q\"\"uote&whoami\"\r\nx\r\n");

  request.arguments = {"line\r\nbreak"};
  // A line break in an argument for a batch file is refused as an argument error.
  EXPECT_THAT(ProcessRunner::run(request), FailedWith(Kind::InvalidArgument));
}

// Not under Wine: its command processor expands what %* gives once more.
TEST(ProcessRunnerWindows, ABatchFileGetsPercentSignsUnexpanded) {
  TempDir dir;
  // Each of these would expand or be rewritten in a batch file if passed unquoted.
  const std::vector<std::string> arguments = {"%PATH%", "50%", "%%", "%~dp0", "%cd:~,%"};
  ProcessRequest request = child("args", arguments);
  request.program = passingBatchFile(dir);
  EXPECT_EQ(run(request).output, bracketed(arguments));
}

TEST(ProcessRunnerWindows, TheChildGetsNoInputAndNoOtherHandle) {
  // Standard input gives a successful read of zero bytes.
  EXPECT_EQ(run(child("input")).output, "true 0");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // An inheritable event handle that the child must still not receive.
  HANDLE leaky = CreateEventW(&inherit, TRUE, FALSE, nullptr);
  ASSERT_NE(leaky, nullptr);
  ProcessResult r = run(child("handle", {std::to_string(reinterpret_cast<std::uintptr_t>(leaky))}));
  CloseHandle(leaky);
  // "closed" shows that the handle was not inherited, even though it was marked inheritable.
  EXPECT_EQ(r.output, "closed");
}

TEST(ProcessRunnerWindows, OnlyAChildThatMayBeKilledIsPutInAJob) {
  BOOL toolInJob = FALSE;
  // When the tool itself runs in a job, the child is in one as well, so the no-limit case expects
  // a job only then.
  ASSERT_TRUE(IsProcessInJob(GetCurrentProcess(), nullptr, &toolInJob));
  std::stop_source source;
  struct Case {
    std::string name;
    std::optional<std::chrono::milliseconds> limit;
    std::stop_token stop;
    std::optional<std::size_t> outputLimit;
    bool job;
  };
  const Case cases[] = {
      {"no limit", std::nullopt, {}, std::nullopt, toolInJob != FALSE},
      {"a time limit", 60s, {}, std::nullopt, true},
      {"a limit past the clock's end", std::chrono::milliseconds::max(), {}, std::nullopt, true},
      {"a stop token", std::nullopt, source.get_token(), std::nullopt, true},
      {"an output limit", std::nullopt, {}, 1024, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessRequest request = child("job");
    request.timeLimit = c.limit;
    request.stop = c.stop;
    request.outputLimit = c.outputLimit;
    EXPECT_EQ(run(request).output, c.job ? "job" : "none");
  }
}

TEST(ProcessRunnerWindows, KillsTheChildAtTheTimeLimit) {
  // Long enough for a slow start to get its first write out.
  ProcessRequest request = child("sleep", {"60000"});
  request.timeLimit = 3s;
  const auto started = std::chrono::steady_clock::now();
  ProcessResult r = run(request);
  // The run ends well before the child's 60-second sleep would.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, kKilled);
  EXPECT_EQ(r.output, "before");
  EXPECT_THAT(exitStatusOf(r), FailedWith(Kind::Timeout));

  // A limit of zero or below starts nothing and gives exit code -1.
  for (auto limit : {0ms, -5ms}) {
    request.timeLimit = limit;
    ProcessResult none = run(request);
    EXPECT_TRUE(none.timedOut);
    EXPECT_EQ(none.exitCode, -1);
  }
}

TEST(ProcessRunnerWindows, AGrandchildHoldingTheStreamsDiesWithTheJob) {
  ProcessRequest request = child("grandchild");
  request.timeLimit = 3s;
  ProcessResult r = run(request);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);  // the child itself had ended on its own
  // The first line of output is the grandchild's pid, in decimal.
  const DWORD grandchild = static_cast<DWORD>(std::strtoul(r.output.c_str(), nullptr, 10));
  ASSERT_GT(grandchild, 0u) << r.output;
  EXPECT_TRUE(endsWithin(grandchild, 30s));
}

TEST(ProcessRunnerWindows, AStopRequestKillsTheChild) {
  std::stop_source source;
  ProcessRequest request = child("sleep", {"60000"});
  request.stop = source.get_token();
  std::thread stopper([&] {
    // The stop comes after a fixed 500 ms, with no ready signal from the child.
    std::this_thread::sleep_for(500ms);
    source.request_stop();
  });
  ProcessResult r = run(request);
  stopper.join();
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, kKilled);
  EXPECT_THAT(exitStatusOf(r), FailedWith(Kind::Cancelled));
}

TEST(ProcessRunnerWindows, OutputOnBothStreamsAtOnceAndItsLimit) {
  // 16 MiB on each stream, written in turns.
  constexpr std::size_t kSize = 16u << 20;
  ProcessResult r = run(child("write", {std::to_string(kSize), std::to_string(kSize)}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output.size(), kSize);
  EXPECT_EQ(r.error.size(), kSize);

  // Only standard output is written, with a limit of 1 MiB: the kill lands somewhere between 1 MiB
  // and the full 16 MiB.
  ProcessRequest limited = child("write", {std::to_string(kSize), "0"});
  limited.outputLimit = 1u << 20;
  r = run(limited);
  EXPECT_TRUE(r.outputLimitExceeded);
  EXPECT_EQ(r.exitCode, kKilled);
  EXPECT_GT(r.output.size(), 1u << 20);
  EXPECT_LT(r.output.size(), kSize);
}

}  // namespace
}  // namespace rix::platform

#endif  // _WIN32
