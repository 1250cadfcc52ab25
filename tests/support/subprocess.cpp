#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace rix::testing {
namespace {

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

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

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Subprocess::Subprocess(const std::vector<std::string>& argv, const Options& options) {
  // A child that stops reading must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // The child starts with the default SIGPIPE action, as from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = mergedEnvironment(options.env);
  std::vector<char*> argp = pointers(args), envp = pointers(env);
  int rc = posix_spawn(&pid_, args.at(0).c_str(), &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) {
    closeFd(in_);
    closeFd(out_);
    closeFd(err_);
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  }
}

Subprocess::~Subprocess() {
  closeFd(in_);
  closeFd(out_);
  closeFd(err_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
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
  if (out_ < 0 && err_ < 0) return false;
  int ready = poll(fds, 2, timeoutMs);
  if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
  std::string* buffers[2] = {&result_.out, &result_.err};
  int* ends[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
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
    if (left.count() <= 0 || out_ < 0) return false;
    pump(static_cast<int>(left.count()));
  }
  return true;
}

ProgramExit Subprocess::finish() {
  closeFd(in_);
  while (pump(-1)) {
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return std::move(result_);
}

ProgramExit runProgram(const std::vector<std::string>& argv, std::string_view input,
                       const Subprocess::Options& options) {
  Subprocess child(argv, options);
  child.write(input);
  return child.finish();
}

}  // namespace rix::testing
