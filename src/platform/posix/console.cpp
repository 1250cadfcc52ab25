#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <initializer_list>

namespace rix::platform {
namespace {

constexpr const char* kTerminalDevice = "/dev/tty";
constexpr const char* kNullDevice = "/dev/null";

int descriptorOf(StandardStream role) {
  switch (role) {
    case StandardStream::Input: return STDIN_FILENO;
    case StandardStream::Output: return STDOUT_FILENO;
    case StandardStream::Error: return STDERR_FILENO;
  }
  return -1;
}

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Opens `device` and moves it onto descriptor `fd`.
bool openOnto(const char* device, int flags, int fd) {
  int opened = open(device, flags | O_NOCTTY);
  if (opened < 0) return false;
  if (opened == fd) return true;
  bool moved = dup2(opened, fd) == fd;
  close(opened);
  return moved;
}

int nullFlagsFor(StandardStream role) { return role == StandardStream::Input ? O_RDONLY : O_WRONLY; }

std::FILE* bufferOf(StandardStream role) {
  switch (role) {
    case StandardStream::Output: return stdout;
    case StandardStream::Error: return stderr;
    default: return nullptr;
  }
}

// Blocks SIGPIPE for its scope, so that a write to a pipe without a reader
// fails with EPIPE (as it does on Windows) instead of ending the process. A
// SIGPIPE raised by that write is taken back before the mask is restored; one
// that was already pending is left alone.
class PipeSignalBlock {
 public:
  PipeSignalBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    sigset_t pending;
    sigemptyset(&pending);
    wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  ~PipeSignalBlock() {
    if (broken_ && !wasPending_) {
      const timespec none{};
      while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalBlock(const PipeSignalBlock&) = delete;
  PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

  void brokenPipe() { broken_ = true; }

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool wasPending_ = false;
  bool broken_ = false;
};

}  // namespace

bool Console::hasWindow() {
  int fd = open(kTerminalDevice, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void Console::hideWindow() {}

// A child shares its parent's controlling terminal from the start: attaching
// succeeds exactly when the parent had one.
bool Console::attachParent() { return hasWindow(); }

void Console::release() {
  for (StandardStream role : {StandardStream::Input, StandardStream::Output, StandardStream::Error}) {
    const int fd = descriptorOf(role);
    // A closed slot is filled as well, so a file opened later never takes it.
    if (!isOpen(fd) || isatty(fd) == 1) openOnto(kNullDevice, nullFlagsFor(role), fd);
  }
}

bool Console::adoptInherited(StandardStream role) {
  int fd = descriptorOf(role);
  if (isOpen(fd)) return true;
  // A closed standard descriptor is the lowest free number: the next file the
  // tool opens would land there and receive its console output.
  openOnto(kNullDevice, nullFlagsFor(role), fd);
  return false;
}

bool Console::openDevice(StandardStream role) {
  return openOnto(kTerminalDevice, O_RDWR, descriptorOf(role));
}

void Console::write(StandardStream role, std::string_view text) {
  // The library's own flush writes to the same pipe, so it is covered too.
  PipeSignalBlock block;
  if (std::FILE* buffered = bufferOf(role)) {
    if (std::fflush(buffered) != 0 && errno == EPIPE) block.brokenPipe();
  }
  const int fd = descriptorOf(role);
  // One write request; the loop only goes on with what the system cut
  // short (a signal, a full pipe).
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) block.brokenPipe();
      return;
    }
    if (written == 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace rix::platform
