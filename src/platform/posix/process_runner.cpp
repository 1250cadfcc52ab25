#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/console.h"
#include "platform/environment.h"
#include "platform/memory.h"
#include "platform/os_error.h"
#include "platform/posix/fd.h"

namespace rix::platform {
namespace {

using common::errors::fail;
using common::errors::Kind;
using Clock = std::chrono::steady_clock;

// errno as the tool words errors: lower case.
std::string describe(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error startError(const std::filesystem::path& program, int err) {
  return platform::systemError(fmt::format("cannot start {}: {}", program.string(), describe(err)),
                               std::error_code(err, std::system_category()));
}

// Through the system call: this C library declares its wrapper without C
// linkage for C++.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

Error callError(std::string_view what, int err) { return Error(fmt::format("{}: {}", what, describe(err))); }

using posix::Fd;

// A descriptor numbered above the standard streams: when the tool runs with
// one of them closed, a new descriptor can take that number, and placing a
// pipe end on one standard stream must not overwrite the end meant for another.
Result<Fd> aboveStandardStreams(Fd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return fail(callError("cannot move a descriptor", errno));
  return Fd(moved);
}

struct Pipe {
  Fd read;
  Fd write;
};

Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(callError("cannot make a pipe", errno));
  Fd read(fds[0]), write(fds[1]);
  ASSIGN_OR_RETURN(read, aboveStandardStreams(std::move(read)));
  ASSIGN_OR_RETURN(write, aboveStandardStreams(std::move(write)));
  // Only read when poll says so; a spurious wake-up must not block.
  ::fcntl(read.get(), F_SETFL, O_NONBLOCK);
  return Pipe{std::move(read), std::move(write)};
}

// The started child, not yet waited for. Until it is waited for, its process
// ID (and so its group's ID) cannot be reused, which makes killing it and its
// group safe at any point before that.
class Child {
 public:
  Child(pid_t pid, bool leadsGroup, Fd watch) : pid_(pid), leadsGroup_(leadsGroup), watch_(std::move(watch)) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      kill();
      (void)wait();
    }
  }

  // Readable once the child has ended.
  int watch() const { return watch_.get(); }

  // Its group, and the child itself in case it moved to another group.
  void kill() const {
    if (leadsGroup_) ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }

  // Waits for the child to end; its exit code, or 128 + the signal that
  // ended it.
  int wait() {
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    pid_ = -1;
    if (got < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_;
  bool leadsGroup_;
  Fd watch_;
};

// Owner of a posix_spawn object: file actions or attributes.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { Init(&value_); }
  ~SpawnObject() { Destroy(&value_); }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  T* get() { return &value_; }

 private:
  T value_;
};

using SpawnActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Status checkText(const ProcessRequest& request) {
  if (request.program.empty()) return fail("no program to run", Kind::InvalidArgument);
  bool nul = hasNul(request.program.native()) || hasNul(request.workingDirectory.native());
  for (const std::string& argument : request.arguments) nul = nul || hasNul(argument);
  for (const auto& [name, value] : request.environment) {
    if (name.empty() || name.find('=') != std::string::npos || hasNul(name)) {
      return fail(fmt::format("invalid environment variable name \"{}\"", name), Kind::InvalidArgument);
    }
    nul = nul || hasNul(value);
  }
  if (nul) {
    return fail(fmt::format("cannot start {}: text holds a NUL character", request.program.string()),
                Kind::InvalidArgument);
  }
  if (request.output == OutputHandling::IntoOutput) {
    return fail("standard output cannot go into itself", Kind::InvalidArgument);
  }
  return {};
}

// Opened here rather than by name in the child, so that a missing directory
// is told apart from a missing program.
Result<Fd> openWorkingDirectory(const std::filesystem::path& dir) {
  auto invalid = [&](int err) {
    return fail(fmt::format("working directory {}: {}", dir.string(), describe(err)), Kind::InvalidArgument);
  };
  int fd;
  do {
    fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return invalid(errno);
  Fd owned(fd);
  if (::access(dir.c_str(), X_OK) != 0) return invalid(errno);
  return owned;
}

std::vector<std::string> environmentFor(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> out;
  for (std::string& entry : Environ()) {
    std::string name = entry.substr(0, entry.find('='));
    if (!overrides.contains(name)) out.push_back(std::move(entry));
  }
  for (const auto& [name, value] : overrides) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Room for `more` bytes after what `text` holds. The buffer doubles, and a
// big one is backed by large pages before it is first touched: capturing
// hundreds of MiB then costs a few hundred page faults, not one per page.
void makeRoom(std::string& text, std::size_t more) {
  if (text.capacity() - text.size() >= more) return;
  std::string bigger;
  bigger.reserve(std::max(text.capacity() * 2, text.size() + more));
  adviseLargeBuffer(bigger.data(), bigger.capacity());
  bigger.append(text);
  text.swap(bigger);
}

bool captured(OutputHandling handling) {
  return handling == OutputHandling::Capture || handling == OutputHandling::CaptureAndCopy;
}

// One captured stream of the child, read as it arrives.
struct Capture {
  Fd pipe;
  std::string* into = nullptr;
  bool copy = false;
  StandardStream toolStream = StandardStream::Output;

  enum class Read { Data, Nothing, End };

  // Reads what is there now.
  Result<Read> readSome() {
    // Straight into the result.
    constexpr std::size_t kChunk = 64 * 1024;
    const std::size_t had = into->size();
    makeRoom(*into, kChunk);
    ssize_t n = 0;
    int err = 0;
    into->resize_and_overwrite(had + kChunk, [&](char* data, std::size_t) {
      do {
        n = ::read(pipe.get(), data + had, kChunk);
      } while (n < 0 && errno == EINTR);
      if (n < 0) err = errno;
      return had + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    });
    if (n < 0) {
      if (err == EAGAIN) return Read::Nothing;
      return fail(callError("cannot read the output of the child", err));
    }
    if (n == 0) {
      pipe.reset();
      return Read::End;
    }
    if (copy) Console::write(toolStream, std::string_view(*into).substr(had));
    return Read::Data;
  }
};

// Wakes the wait for the child when the caller asks to stop.
struct Waker {
  int fd;
  void operator()() const {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(fd, &one, sizeof one);
    (void)ignored;
  }
};

Result<pid_t> spawn(const ProcessRequest& request, bool ownGroup, const Pipe* out, const Pipe* err) {
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out != nullptr) posix_spawn_file_actions_adddup2(actions.get(), out->write.get(), STDOUT_FILENO);
  if (request.error == OutputHandling::IntoOutput) {
    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
  } else if (err != nullptr) {
    posix_spawn_file_actions_adddup2(actions.get(), err->write.get(), STDERR_FILENO);
  }
  Fd dir;
  if (!request.workingDirectory.empty()) {
    ASSIGN_OR_RETURN(dir, openWorkingDirectory(request.workingDirectory));
    posix_spawn_file_actions_addfchdir_np(actions.get(), dir.get());
  }
  // Whatever the tool holds open without close-on-exec stays with the tool.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  // No signal blocked or ignored because the tool has it so. A group of its
  // own when it may be killed, so that the kill reaches what it started.
  SpawnAttributes attributes;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    posix_spawnattr_setpgroup(attributes.get(), 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig = 1; sig < SIGRTMIN; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  posix_spawnattr_setflags(attributes.get(), flags);

  // The program is found from the tool's directory even when the child
  // starts in another.
  std::error_code ec;
  std::filesystem::path program = std::filesystem::absolute(request.program, ec);
  if (ec) program = request.program;
  std::vector<std::string> argv;
  argv.reserve(request.arguments.size() + 1);
  argv.push_back(request.program.string());
  argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> env = environmentFor(request.environment);
  std::vector<char*> argp = pointers(argv), envp = pointers(env);

  if (request.output == OutputHandling::Inherit || request.error == OutputHandling::Inherit) {
    // What the tool wrote itself comes before what the child writes.
    std::fflush(stdout);
    std::fflush(stderr);
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argp.data(), envp.data());
  if (rc != 0) return fail(startError(request.program, rc));
  return pid;
}

}  // namespace

Result<ProcessResult> ProcessRunner::run(const ProcessRequest& request) {
  TRY(checkText(request));
  ProcessResult result;
  std::optional<Clock::time_point> deadline;
  if (request.timeLimit) {
    if (request.timeLimit->count() <= 0) {
      result.timedOut = true;
      return result;
    }
    // A limit beyond what the clock can count is no earlier than its end.
    const Clock::time_point now = Clock::now();
    const auto room = std::chrono::floor<std::chrono::milliseconds>(Clock::time_point::max() - now);
    deadline = *request.timeLimit < room ? now + *request.timeLimit : Clock::time_point::max();
  }
  if (request.stop.stop_requested()) {
    result.stopped = true;
    return result;
  }

  std::optional<Pipe> outPipe, errPipe;
  if (captured(request.output)) {
    ASSIGN_OR_RETURN(outPipe, makePipe());
  }
  if (captured(request.error)) {
    ASSIGN_OR_RETURN(errPipe, makePipe());
  }

  // Without a limit or a stop the child is never killed: it stays in the
  // tool's group, where the terminal's interrupt reaches it with the tool.
  const bool ownGroup = deadline.has_value() || request.stop.stop_possible() || request.outputLimit.has_value();
  ASSIGN_OR_RETURN(pid_t pid,
                   spawn(request, ownGroup, outPipe ? &*outPipe : nullptr, errPipe ? &*errPipe : nullptr));
  int watchFd = pidfdOpen(pid);
  const int watchErr = errno;
  Child child(pid, ownGroup, Fd(watchFd));
  if (watchFd < 0) return fail(callError("cannot watch the child", watchErr));

  std::vector<Capture> captures;
  if (outPipe) {
    outPipe->write.reset();
    captures.push_back({std::move(outPipe->read), &result.output,
                        request.output == OutputHandling::CaptureAndCopy, StandardStream::Output});
  }
  if (errPipe) {
    errPipe->write.reset();
    captures.push_back({std::move(errPipe->read), &result.error,
                        request.error == OutputHandling::CaptureAndCopy, StandardStream::Error});
  }

  // Declared after the descriptor it writes to, so it goes first.
  Fd wake;
  std::optional<std::stop_callback<Waker>> onStop;
  if (request.stop.stop_possible()) {
    wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.open()) return fail(callError("cannot make an event", errno));
    onStop.emplace(request.stop, Waker{wake.get()});
  }

  bool childGone = false;
  bool killed = false;
  // `why` is the result's flag for the reason.
  auto killNow = [&](bool& why) {
    child.kill();
    killed = true;
    why = true;
  };
  auto overLimit = [&](const Capture& c) { return request.outputLimit && c.into->size() > *request.outputLimit; };
  auto streamsOpen = [&] {
    return std::any_of(captures.begin(), captures.end(), [](const Capture& c) { return c.pipe.open(); });
  };

  // After a kill, reading ends with the child: a process that left its
  // group may hold a stream open for as long as it likes.
  while (!(childGone && (killed || !streamsOpen()))) {
    int timeout = -1;
    if (deadline && !killed) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        killNow(result.timedOut);
        continue;
      }
      timeout = static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
    }
    std::vector<pollfd> fds;
    for (const Capture& c : captures) {
      if (c.pipe.open()) fds.push_back({c.pipe.get(), POLLIN, 0});
    }
    if (!childGone) fds.push_back({child.watch(), POLLIN, 0});
    if (wake.open() && !killed) fds.push_back({wake.get(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return fail(callError("cannot wait for the child", errno));
    }
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == child.watch()) {
        childGone = true;
      } else if (p.fd == wake.get()) {
        killNow(result.stopped);
      } else {
        auto capture = std::find_if(captures.begin(), captures.end(),
                                    [&](const Capture& c) { return c.pipe.get() == p.fd; });
        TRY(capture->readSome());
        if (!killed && overLimit(*capture)) killNow(result.outputLimitExceeded);
      }
    }
  }
  // What a killed child wrote before it ended is kept; a pipe that a process
  // outside the group keeps filling is read no further than its size, and a
  // stream over the output limit no further at all.
  for (Capture& c : captures) {
    for (int reads = 0; reads < 16 && c.pipe.open() && !overLimit(c); ++reads) {
      ASSIGN_OR_RETURN(Capture::Read read, c.readSome());
      if (read != Capture::Read::Data) break;
    }
  }
  result.exitCode = child.wait();
  return result;
}

}  // namespace rix::platform
