/*
 * Runs helper programs for tests through posix_spawn. Without a log file, the child's stdin,
 * stdout and stderr are pipes: write() feeds input, pump() collects output into result_, and
 * finish() closes the input, drains both streams and then waits for the exit status. With a log
 * file, the child reads /dev/null and writes both streams to that file. stop() closes the streams,
 * sends SIGTERM, waits on a pidfd for the grace period and then sends SIGKILL. The destructor and
 * move assignment stop the child being dropped.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace rix::testing {
namespace {

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Keys entries by the text before '=', so an entry in `extra` replaces an inherited variable of
// the same name, e.g. PATH=/x overrides the test's PATH. The result comes out sorted by name.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> entries;
  auto add = [&](std::string_view entry) {
    std::size_t eq = entry.find('=');
    entries[std::string(entry.substr(0, eq))] = std::string(entry);
  };
  for (char** e = environ; *e != nullptr; ++e) add(*e);
  for (const std::string& e : extra) add(e);
  std::vector<std::string> out;
  for (auto& [name, entry] : entries) out.push_back(entry);
  return out;
}

// The pointers refer into `strings`, which must outlive the vector. A null pointer ends the list,
// as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A signal death becomes 128 plus the signal number, e.g. SIGKILL (9) gives 137.
int exitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

Subprocess::Subprocess(const std::vector<std::string>& argv, const Options& options) {
  if (Status started = spawn(argv, options); !started) throw std::runtime_error(started.error().message());
}

Result<Subprocess> Subprocess::start(const std::vector<std::string>& argv, const Options& options) {
  Subprocess process;
  TRY(process.spawn(argv, options));
  return process;
}

Status Subprocess::spawn(const std::vector<std::string>& argv, const Options& options) {
  // A child that stops reading must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // -1 marks a pipe end that was never made, so closeFd passes over it.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // Pipes are made only without a log file. With discardErrors no stderr pipe is made.
  if (options.logFile.empty() && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
                                  (!options.discardErrors && pipe2(err, O_CLOEXEC) != 0))) {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) closeFd(*fd);
    return common::errors::fail(std::string("pipe2 failed: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.logFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // stderr goes to the same log file as stdout.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (options.discardErrors) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    }
  }
  // Nothing else the test holds open reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The child starts with the default SIGPIPE action, as from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  // The copies exist because the argument and environment arrays need mutable char pointers.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = mergedEnvironment(options.env);
  std::vector<char*> argp = pointers(args), envp = pointers(env);
  int rc = options.searchPath
               ? posix_spawnp(&pid_, args.at(0).c_str(), &actions, &attributes, argp.data(), envp.data())
               : posix_spawn(&pid_, args.at(0).c_str(), &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent closes the child's ends. With a log file every end is -1, so in_, out_ and err_
  // stay -1.
  for (int* unused : {&in[0], &out[1], &err[1]}) closeFd(*unused);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    closeStreams();
    return common::errors::fail("cannot start " + args[0] + ": " + std::strerror(rc));
  }
  // The pidfd becomes readable when the child exits, which stop() waits on. If it cannot be opened
  // it stays -1, and stop() skips straight to SIGKILL.
  watch_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  return {};
}

Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      watch_(std::exchange(other.watch_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      result_(std::move(other.result_)) {}

// The current child is stopped first. The swap then leaves `other` with the -1 handles that stop()
// left.
Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
  if (this != &other) {
    stop();
    std::swap(pid_, other.pid_);
    std::swap(watch_, other.watch_);
    std::swap(in_, other.in_);
    std::swap(out_, other.out_);
    std::swap(err_, other.err_);
    std::swap(result_, other.result_);
  }
  return *this;
}

Subprocess::~Subprocess() { stop(); }

void Subprocess::closeStreams() {
  closeFd(in_);
  closeFd(out_);
  closeFd(err_);
}

void Subprocess::write(std::string_view input) {
  while (!input.empty() && in_ >= 0) {
    ssize_t n = ::write(in_, input.data(), input.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child closed its input
    input.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Subprocess::closeInput() { closeFd(in_); }

bool Subprocess::pump(int timeoutMs) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  // Once both streams have ended there is nothing to wait for.
  if (out_ < 0 && err_ < 0) return false;
  int ready = poll(fds, 2, timeoutMs);
  if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
  std::string* buffers[2] = {&result_.out, &result_.err};
  int* ends[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    // A stream that ended earlier has fd -1, which poll ignores.
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    char buffer[4096];
    ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      buffers[i]->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      closeFd(*ends[i]);
    }
  }
  return out_ >= 0 || err_ >= 0;
}

bool Subprocess::waitForOutput(std::string_view text, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (result_.out.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Gives up at the deadline or when stdout has ended without the text.
    if (left.count() <= 0 || out_ < 0) return false;
    pump(static_cast<int>(left.count()));
  }
  return true;
}

bool Subprocess::reap(bool block) {
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  // The status is -1 when waitpid failed instead of reporting the child.
  result_.status = got == pid_ ? exitStatus(status) : -1;
  pid_ = -1;
  closeFd(watch_);
  return true;
}

ProgramExit Subprocess::finish() {
  closeFd(in_);
  // pump(-1) blocks until data arrives or a stream ends. The loop stops only when both have ended.
  while (pump(-1)) {
  }
  reap(true);
  // result_ is moved out, so a second finish() returns what is left after the move.
  return std::move(result_);
}

bool Subprocess::exited() { return reap(false); }

void Subprocess::stop(std::chrono::milliseconds grace) {
  // A child blocked on one of its streams sees it end rather than wait.
  closeStreams();
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  pollfd ended{watch_, POLLIN, 0};
  int ready;
  do {
    // With no pidfd there is no wait, and the child is killed at once.
    ready = watch_ < 0 ? 0 : poll(&ended, 1, static_cast<int>(grace.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready != 1) kill(pid_, SIGKILL);
  reap(true);
}

ProgramExit runProgram(const std::vector<std::string>& argv, std::string_view input,
                       const Subprocess::Options& options) {
  // Throws if the program cannot be started.
  Subprocess child(argv, options);
  child.write(input);
  return child.finish();
}

}  // namespace rix::testing
