// The runner against real child programs. The children are small shell
// scripts; the runner itself never uses a shell.
#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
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
#include "support/temp_dir.h"

namespace rix::platform {
namespace {

using common::errors::Kind;
using rix::testing::FailedWith;
using rix::testing::Succeeded;
using rix::testing::TempDir;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

ProcessRequest sh(const std::string& script, std::vector<std::string> extra = {}) {
  ProcessRequest request;
  request.program = "/bin/sh";
  request.arguments = {"-c", script, "sh"};
  request.arguments.insert(request.arguments.end(), extra.begin(), extra.end());
  return request;
}

ProcessResult run(const ProcessRequest& request) {
  Result<ProcessResult> result = ProcessRunner::run(request);
  EXPECT_THAT(result, Succeeded());
  return result ? std::move(*result) : ProcessResult{};
}

// Points one of the tool's own standard descriptors elsewhere for a scope.
class Redirect {
 public:
  Redirect(int target, int to) : target_(target), saved_(::dup(target)) {
    std::fflush(nullptr);
    ::dup2(to, target);
  }
  ~Redirect() { restore(); }
  void restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    ::dup2(saved_, target_);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  int target_;
  int saved_;
};

// Reads `fd` until `text` has arrived or `bound` has passed.
std::string readUntil(int fd, std::string_view text, std::chrono::milliseconds bound = 30s) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + bound;
  while (got.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Whether process `pid` has ended (or is gone), waiting at most `bound`.
bool endsWithin(pid_t pid, std::chrono::milliseconds bound) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  bool ended = ::poll(&p, 1, static_cast<int>(bound.count())) == 1;
  ::close(fd);
  return ended;
}

// Requests a stop once "ready" comes through the FIFO `ready` (or after a
// bound, should it never come).
std::thread stopWhenReady(const std::filesystem::path& ready, std::stop_source& source) {
  return std::thread([ready, &source] {
    int fd = ::open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    readUntil(fd, "ready");
    ::close(fd);
    source.request_stop();
  });
}

class ProcessRunnerTest : public ::testing::Test {
 protected:
  // Every run waits for its child on every way out: nothing is left to reap.
  void TearDown() override {
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }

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
    Status status = exitStatusOf(r);
    if (c.exitCode == 0) {
      EXPECT_THAT(status, Succeeded());
    } else {
      ASSERT_THAT(status, FailedWith(Kind::Other));
      EXPECT_EQ(status.error().message(), fmt::format("exit status {}", c.exitCode));
      const ExitStatus* exit = common::errors::as<ExitStatus>(common::errors::wrap("context", status.error()));
      ASSERT_NE(exit, nullptr);
      EXPECT_EQ(exit->code, c.exitCode);
    }
  }
}

TEST_F(ProcessRunnerTest, PassesArgumentsWithoutInterpretingThem) {
  ProcessResult r = run(sh("for a; do printf '[%s]' \"$a\"; done", {"a b", "$HOME", "*", "", "'q'", "\"d\";ls"}));
  EXPECT_EQ(r.output, "[a b][$HOME][*][]['q'][\"d\";ls]");
}

TEST_F(ProcessRunnerTest, JoinsStandardErrorWithOutputInTheOrderWritten) {
  ProcessRequest request = sh("printf a; printf b >&2; printf c");
  request.error = OutputHandling::IntoOutput;
  ProcessResult r = run(request);
  EXPECT_EQ(r.output, "abc");
  EXPECT_EQ(r.error, "");
}

TEST_F(ProcessRunnerTest, CopiesToTheToolsStreamWhileTheChildRuns) {
  // The child cannot finish before the test has seen its first piece on the
  // tool's standard error: it waits for a line the test sends only then.
  std::filesystem::path gate = fifo("gate");
  ProcessRequest request = sh("printf first >&2; read x < \"$1\"; printf second >&2; printf out", {gate.string()});
  request.error = OutputHandling::CaptureAndCopy;
  int toolErr[2];
  ASSERT_EQ(::pipe2(toolErr, O_CLOEXEC), 0);
  std::string early, late;
  Result<ProcessResult> result;
  {
    Redirect redirect(STDERR_FILENO, toolErr[1]);
    std::thread runner([&] { result = ProcessRunner::run(request); });
    early = readUntil(toolErr[0], "first");
    // Held open (for reading too, so this never blocks) until the child has
    // read the line, which releases it whatever the test saw.
    int release = ::open(gate.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::write(release, "go\n", 3), 3);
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
  EXPECT_EQ(result->error, "firstsecond");
  EXPECT_EQ(result->output, "out");
}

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
    int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ProcessRequest request = sh("printf a; printf b >&2; printf c");
    request.output = OutputHandling::Inherit;
    request.error = c.error;
    Result<ProcessResult> result;
    {
      Redirect toOut(STDOUT_FILENO, out), toErr(STDERR_FILENO, err);
      result = ProcessRunner::run(request);
    }
    ::close(out);
    ::close(err);
    ASSERT_THAT(result, Succeeded());
    EXPECT_EQ(result->output + result->error, "");
    std::ifstream outText(outFile), errText(errFile);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outText), {}), c.toolOutput);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(errText), {}), c.toolError);
  }
}

TEST_F(ProcessRunnerTest, RunsInTheWorkingDirectory) {
  std::filesystem::path work = dir.path() / "work";
  std::filesystem::create_directories(work / "bin");
  ProcessRequest request = sh("pwd -P");
  request.workingDirectory = work;
  EXPECT_EQ(run(request).output, std::filesystem::canonical(work).string() + "\n");

  // A relative program is the tool's, not one beside the working directory.
  std::filesystem::path tool = dir.path() / "tool";
  std::filesystem::create_directories(tool / "bin");
  dir.write("tool/bin/which", "#!/bin/sh\nprintf tool\n");
  dir.write("work/bin/which", "#!/bin/sh\nprintf work\n");
  for (const char* script : {"tool/bin/which", "work/bin/which"}) {
    std::filesystem::permissions(dir.path() / script, std::filesystem::perms::owner_all);
  }
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(tool);
  request = ProcessRequest();
  request.program = "bin/which";
  request.workingDirectory = work;
  Result<ProcessResult> relative = ProcessRunner::run(request);
  std::filesystem::current_path(previous);
  ASSERT_THAT(relative, Succeeded());
  EXPECT_EQ(relative->output, "tool");
}

TEST_F(ProcessRunnerTest, RefusesBadRequestsBeforeStartingAnything) {
  std::filesystem::path file = dir.write("file", "x");
  struct Case {
    std::string name;
    ProcessRequest request;
  };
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
  cases[6].request.output = OutputHandling::IntoOutput;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.request.workingDirectory.empty()) c.request.workingDirectory = dir.path();
    EXPECT_THAT(ProcessRunner::run(c.request), FailedWith(Kind::InvalidArgument));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
}

TEST_F(ProcessRunnerTest, InheritsTheEnvironmentWithOverrides) {
  rix::testing::ScopedEnv env;
  env.set("RUNNER_INHERITED", "from the tool").set("RUNNER_REPLACED", "old");
  ProcessRequest request = sh("printf '%s|%s|%s|' \"$RUNNER_INHERITED\" \"$RUNNER_REPLACED\" \"$RUNNER_ADDED\";"
                              "env | grep -c '^RUNNER_REPLACED='");
  request.environment = {{"RUNNER_REPLACED", "new"}, {"RUNNER_ADDED", "a=b c"}};
  EXPECT_EQ(run(request).output, "from the tool|new|a=b c|1\n");
}

TEST_F(ProcessRunnerTest, StartFailuresSayWhy) {
  std::filesystem::path plain = dir.write("plain", "#!/bin/sh\n");
  std::filesystem::path garbage = dir.write("garbage", "\x7f" "ELF not really");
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
    EXPECT_THAT(r, rix::testing::FailedWithMessage("cannot start " + c.program.string() + ": " + c.text));
  }
}

TEST_F(ProcessRunnerTest, KillsAChildThatIgnoresTerminationAtTheTimeLimit) {
  ProcessRequest request = sh("trap '' TERM; printf before; exec sleep 30");
  request.timeLimit = 200ms;
  ProcessResult r = run(request);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(r.exitCode, 128 + SIGKILL);
  EXPECT_EQ(r.output, "before");
  EXPECT_THAT(exitStatusOf(r), FailedWith(Kind::Timeout));
}

TEST_F(ProcessRunnerTest, ALimitThatHasPassedStartsNothing) {
  for (auto limit : {0ms, -5ms}) {
    ProcessRequest request = sh("touch \"$1\"", {(dir.path() / "ran").string()});
    request.timeLimit = limit;
    ProcessResult r = run(request);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
}

TEST_F(ProcessRunnerTest, LeadsAProcessGroupOnlyWhenItMayBeKilled) {
  std::stop_source source;
  struct Case {
    std::string name;
    std::optional<std::chrono::milliseconds> limit;
    std::stop_token stop;
    bool leads;
  };
  const Case cases[] = {
      {"no limit", std::nullopt, {}, false},
      {"a time limit", 30s, {}, true},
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
    EXPECT_EQ(group, c.leads ? pid : ::getpgrp());
  }
}

TEST_F(ProcessRunnerTest, AGrandchildHoldingTheStreamsDiesWithTheGroup) {
  ProcessRequest request = sh("sleep 30 & echo $!; exit 0");
  request.timeLimit = 300ms;
  ProcessResult r = run(request);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);  // the child itself had ended on its own
  pid_t grandchild = std::atoi(r.output.c_str());
  ASSERT_GT(grandchild, 0) << r.output;
  EXPECT_TRUE(endsWithin(grandchild, 30s));
}

TEST_F(ProcessRunnerTest, AProcessThatLeftTheGroupDoesNotHoldTheRunnerAfterAKill) {
  // The grandchild leaves the group and keeps standard output open far
  // longer than the test may take; once it has, the child reports ready and
  // the test stops the run.
  std::filesystem::path left = fifo("left"), ready = fifo("ready");
  ProcessRequest request = sh(
      "setsid sh -c 'echo $$ > \"$1\"; exec sleep 1000' sh \"$1\" & read pid < \"$1\"; echo $pid;"
      "echo ready > \"$2\"; exec sleep 1000",
      {left.string(), ready.string()});
  std::stop_source source;
  request.stop = source.get_token();
  std::thread stopper = stopWhenReady(ready, source);
  ProcessResult r = run(request);
  stopper.join();
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.exitCode, 128 + SIGKILL);
  pid_t escaped = std::atoi(r.output.c_str());
  ASSERT_GT(escaped, 0) << r.output;
  EXPECT_FALSE(endsWithin(escaped, 0ms));
  ::kill(escaped, SIGKILL);
}

TEST_F(ProcessRunnerTest, TheChildGetsNoInputAndNoOtherDescriptor) {
  // One descriptor the tool holds without close-on-exec, as a library might.
  int leaky = ::open("/dev/zero", O_RDONLY);
  ASSERT_GT(leaky, STDERR_FILENO);
  ProcessResult r = run(sh("readlink /proc/$$/fd/0; for f in /proc/$$/fd/*; do [ -e \"$f\" ] && printf '%s ' "
                           "\"${f##*/}\"; done"));
  ::close(leaky);
  EXPECT_EQ(r.output, "/dev/null\n0 1 2 ");
}

TEST_F(ProcessRunnerTest, LargeOutputOnBothStreamsAtOnce) {
  constexpr std::size_t kOut = 128u << 20, kErr = 16u << 20;
  ProcessResult r = run(sh(fmt::format("head -c {} /dev/zero >&2 & head -c {} /dev/zero; wait", kErr, kOut)));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output.size(), kOut);
  EXPECT_EQ(r.error.size(), kErr);
}

TEST_F(ProcessRunnerTest, AStopRequestKillsTheChild) {
  std::stop_source early;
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
  EXPECT_THAT(exitStatusOf(r), FailedWith(Kind::Cancelled));
}

}  // namespace
}  // namespace rix::platform
