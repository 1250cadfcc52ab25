/*
 * Runs a TCP listener whose background thread accepts each connection, sends the greeting, and
 * keeps the socket open in clients_. The constructor binds the listener and starts serve(). The
 * destructor wakes serve() through the wake_ pipe, joins the thread, and only then closes the
 * sockets. mutex_ guards clients_ and the connection count shared with connections().
 */
#include "support/mail/smtp_greeter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

namespace rix::testing {
namespace {

int listenOn(std::uint32_t host, std::uint16_t port, std::uint16_t& bound) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(host);
  addr.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

SmtpGreeter::SmtpGreeter(std::string greeting, std::uint16_t port) : greeting_(std::move(greeting)) {
  if (port == 0) {
    listener_ = listenOn(INADDR_LOOPBACK, 0, port_);
    address_ = "127.0.0.1";
  } else {
    std::mt19937 pick(std::random_device{}());
    for (int attempt = 0; attempt < 200 && listener_ < 0; ++attempt) {
      // Bit 8 is cleared and then set, so the third octet is always odd and so never zero. For
      // example, pick() = 0x12345678 gives 0x7f345778, which is 127.52.87.120.
      const std::uint32_t host = (127u << 24) | (pick() & 0x00fffeffu) | 0x100u;  // never 127.0.0.x
      listener_ = listenOn(host, port, port_);
      if (listener_ >= 0) {
        address_ = fmt::format("127.{}.{}.{}", (host >> 16) & 0xff, (host >> 8) & 0xff, host & 0xff);
      }
    }
  }
  // The thread starts only when both the listener and the pipe exist, so the destructor signals
  // and joins only a running thread.
  if (listener_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { serve(); });
}

SmtpGreeter::~SmtpGreeter() {
  if (thread_.joinable()) {
    (void)!write(wake_[1], "x", 1);
    thread_.join();
  }
  for (int fd : clients_) close(fd);
  for (int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) close(fd);
  }
}

int SmtpGreeter::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void SmtpGreeter::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A wake-up wins over a pending connection, so stopping never waits for a client.
    if (fds[1].revents != 0) return;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the test process.
    if (!greeting_.empty()) (void)!send(client, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
    std::lock_guard lock(mutex_);
    clients_.push_back(client);
    ++connections_;
  }
}

}  // namespace rix::testing
