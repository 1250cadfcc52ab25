#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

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
    openOnto(kNullDevice, nullFlagsFor(role), descriptorOf(role));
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

}  // namespace rix::platform
