// The console operations rebind descriptors 0 to 2 (the standard handles on
// Windows), so each case runs in a child: a forked one that reports through
// its exit status, or on Windows this program started again.
#include "platform/console.h"

#ifndef _WIN32

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace rix::platform {
namespace {

// Runs `body` in a child; its return value is the exit status (0 = passed).
int inChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool isNullDevice(int fd) {
  struct stat fdStat, nullStat;
  return fstat(fd, &fdStat) == 0 && stat("/dev/null", &nullStat) == 0 && S_ISCHR(fdStat.st_mode) &&
         fdStat.st_rdev == nullStat.st_rdev;
}

// A new session whose controlling terminal is a fresh pseudo-terminal; the
// master end is returned for reading what was written to the terminal.
int takeTerminal() {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) return -1;
  close(slave);
  return master;
}

TEST(Console, AdoptsValidInheritedStreamsAndFillsClosedOnes) {
  EXPECT_EQ(inChild([] {
              int pipeFds[2];
              if (pipe(pipeFds) != 0 || dup2(pipeFds[1], STDOUT_FILENO) < 0) return 10;
              close(STDERR_FILENO);
              if (!Console::adoptInherited(StandardStream::Output)) return 1;
              if (isNullDevice(STDOUT_FILENO)) return 2;  // an adopted stream stays what it was
              if (Console::adoptInherited(StandardStream::Error)) return 3;
              // The closed slot is taken, so a file opened now cannot become stderr.
              if (!isNullDevice(STDERR_FILENO)) return 4;
              int opened = open("/dev/zero", O_RDONLY);
              return opened > STDERR_FILENO ? 0 : 5;
            }),
            0);
}

TEST(Console, ReleaseDropsTheTerminalAndKeepsRedirections) {
  EXPECT_EQ(inChild([] {
              if (takeTerminal() < 0) return 10;
              int terminal = open("/dev/tty", O_RDWR);
              int pipeFds[2];
              if (terminal < 0 || pipe(pipeFds) != 0) return 11;
              if (dup2(terminal, STDIN_FILENO) < 0 || dup2(pipeFds[1], STDOUT_FILENO) < 0) return 12;
              close(STDERR_FILENO);
              Console::release();
              if (!isNullDevice(STDIN_FILENO)) return 1;  // the terminal
              struct stat out;
              if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISFIFO(out.st_mode)) return 2;  // the pipe stays
              if (!isNullDevice(STDERR_FILENO)) return 3;  // the closed slot is taken
              return 0;
            }),
            0);
}

TEST(Console, OpensTheControllingTerminalAsAStandardStream) {
  EXPECT_EQ(inChild([] {
              int master = takeTerminal();
              if (master < 0) return 10;
              if (!Console::hasWindow() || !Console::attachParent()) return 1;
              close(STDOUT_FILENO);
              if (!Console::openDevice(StandardStream::Output)) return 2;
              if (write(STDOUT_FILENO, "on the terminal", 15) != 15) return 3;
              char buffer[64] = {};
              ssize_t n = read(master, buffer, sizeof buffer - 1);
              return n > 0 && std::string(buffer, static_cast<size_t>(n)) == "on the terminal" ? 0 : 4;
            }),
            0);
}

TEST(Console, WithoutATerminalThereIsNoConsoleToOpen) {
  EXPECT_EQ(inChild([] {
              if (setsid() < 0) return 10;  // a new session has no controlling terminal
              if (Console::hasWindow() || Console::attachParent()) return 1;
              return Console::openDevice(StandardStream::Output) ? 2 : 0;
            }),
            0);
}

TEST(Console, WritesAfterWhatTheLibraryStillBuffers) {
  EXPECT_EQ(inChild([] {
              int pipeFds[2];
              if (pipe(pipeFds) != 0 || dup2(pipeFds[1], STDOUT_FILENO) < 0) return 10;
              close(pipeFds[1]);
              std::fputs("buffered, ", stdout);  // a pipe is fully buffered: still in the library
              Console::write(StandardStream::Output, "then written\n");
              char buffer[64] = {};
              ssize_t n = read(pipeFds[0], buffer, sizeof buffer - 1);
              return n > 0 && std::string(buffer, static_cast<size_t>(n)) == "buffered, then written\n" ? 0 : 1;
            }),
            0);
}

TEST(Console, WhatTheLibraryBuffersForAPipeWithoutAReaderIsDroppedQuietly) {
  EXPECT_EQ(inChild([] {
              signal(SIGPIPE, SIG_DFL);
              int pipeFds[2];
              if (pipe(pipeFds) != 0 || dup2(pipeFds[1], STDOUT_FILENO) < 0) return 10;
              close(pipeFds[0]);
              close(pipeFds[1]);
              std::fputs("buffered", stdout);
              Console::write(StandardStream::Output, "written\n");
              std::exit(0);  // flushes the library's streams once more
            }),
            0);
}

TEST(Console, AWriteWithoutAReaderFailsQuietly) {
  EXPECT_EQ(inChild([] {
              int pipeFds[2];
              if (pipe(pipeFds) != 0 || dup2(pipeFds[1], STDERR_FILENO) < 0) return 10;
              close(pipeFds[0]);
              close(pipeFds[1]);
              Console::write(StandardStream::Error, "nobody reads this\n");  // SIGPIPE would end the child
              sigset_t pending, mask;
              if (sigpending(&pending) != 0 || sigismember(&pending, SIGPIPE)) return 1;
              if (pthread_sigmask(SIG_SETMASK, nullptr, &mask) != 0 || sigismember(&mask, SIGPIPE)) return 2;
              return 0;
            }),
            0);
}

}  // namespace
}  // namespace rix::platform

#else  // _WIN32

#include <windows.h>

#include <cstdio>
#include <optional>

#include <gtest/gtest.h>

#include "platform/process_runner.h"
#include "support/matchers.h"

namespace rix::platform {
namespace {

constexpr wchar_t kConsoleRoleVariable[] = L"RIX_CONSOLE_TEST_CHILD";

// The child's part: standard streams that the runner made pipes (output)
// and NUL (input) are adopted as they are, written in order with what the
// C library buffers, and kept when the console is released.
std::optional<int> consoleChildRole() {
  wchar_t role[16] = {};
  if (GetEnvironmentVariableW(kConsoleRoleVariable, role, 16) == 0) return std::nullopt;
  if (!Console::adoptInherited(StandardStream::Input) || !Console::adoptInherited(StandardStream::Output)) return 1;
  Console::write(StandardStream::Output, "A");
  std::fputs("B", stdout);
  Console::write(StandardStream::Output, "C");
  Console::release();
  Console::write(StandardStream::Output, "D");
  std::fputs("E", stdout);
  std::fflush(stdout);
  return 0;
}

const bool kNotAConsoleChild = [] {
  if (std::optional<int> code = consoleChildRole()) ExitProcess(static_cast<UINT>(*code));
  return true;
}();

TEST(Console, AdoptsRedirectedStreamsAndKeepsThemOnRelease) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  ProcessRequest request;
  request.program = self;
  request.environment = {{"RIX_CONSOLE_TEST_CHILD", "adopt"}};
  Result<ProcessResult> result = ProcessRunner::run(request);
  ASSERT_THAT(result, rix::testing::Succeeded());
  EXPECT_EQ(result->exitCode, 0);
  EXPECT_EQ(result->output, "ABCDE");
}

}  // namespace
}  // namespace rix::platform

#endif  // _WIN32
