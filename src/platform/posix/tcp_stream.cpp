/*
 * Opens a TCP connection to a numeric IPv4 or IPv6 address, with a time limit on the connect, and
 * hands it over as a blocking stream. The socket is created non-blocking so that poll can bound
 * the connect, then switched to blocking once connected. The shared State holds the socket and a
 * shut flag. shutdown sets the flag before shutting the socket, so a read woken by it returns an
 * empty string rather than an error. Every connect error names the endpoint, with IPv6 addresses
 * in brackets.
 */
#include "platform/tcp_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "platform/posix/fd.h"

namespace rix::platform {

// shut is set by shutdown() and read by read() after recv fails; it is atomic because the two may
// run on different threads.
struct TcpStream::State {
  posix::Fd socket;
  std::atomic<bool> shut{false};
  int fd() const { return socket.get(); }
};

namespace {

using common::errors::Kind;

std::string endpoint(std::string_view ip, std::uint16_t port) {
  return ip.find(':') != std::string_view::npos ? fmt::format("[{}]:{}", ip, port) : fmt::format("{}:{}", ip, port);
}

Error dialError(std::string_view ip, std::uint16_t port, std::string_view reason, Kind kind = Kind::Other) {
  return Error(fmt::format("dial tcp {}: {}", endpoint(ip, port), reason), kind);
}

// The text comes from strerror, and the kind is mapped from the errno value in the system
// category.
Error dialError(std::string_view ip, std::uint16_t port, int err) {
  return dialError(ip, port, std::strerror(err), errorKind(std::error_code(err, std::system_category())));
}

}  // namespace

TcpStream::TcpStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
TcpStream::TcpStream(TcpStream&&) noexcept = default;
TcpStream& TcpStream::operator=(TcpStream&&) noexcept = default;
TcpStream::~TcpStream() = default;

Result<TcpStream> TcpStream::connect(std::string_view ip, std::uint16_t port, std::chrono::milliseconds timeLimit) {
  sockaddr_storage address{};
  socklen_t length = 0;
  const std::string host(ip);
  // IPv4 is tried before IPv6, and host names are refused. length records which family's structure
  // connect must be given.
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&address); inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
             inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    return std::unexpected(dialError(ip, port, "not a numeric address", Kind::InvalidArgument));
  }

  auto state = std::make_unique<State>();
  state->socket = posix::Fd(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!state->socket.open()) return std::unexpected(dialError(ip, port, errno));

  // A non-blocking connect normally fails with EINPROGRESS. poll then waits for writability, and
  // SO_ERROR holds the connect's real outcome.
  if (::connect(state->fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(dialError(ip, port, errno));
    pollfd pending{state->fd(), POLLOUT, 0};
    int ready = 0;
    do {
      // A negative count makes poll wait without limit, and zero makes it return at once.
      ready = ::poll(&pending, 1, static_cast<int>(timeLimit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return std::unexpected(dialError(ip, port, "i/o timeout", Kind::Timeout));
    if (ready < 0) return std::unexpected(dialError(ip, port, errno));
    int err = 0;
    socklen_t size = sizeof err;
    // If getsockopt itself fails, its own errno is reported instead.
    if (::getsockopt(state->fd(), SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
    if (err != 0) return std::unexpected(dialError(ip, port, err));
  }
  // Reads wait from here on; shutdown() is what ends a wait early.
  const int flags = ::fcntl(state->fd(), F_GETFL);
  if (flags < 0 || ::fcntl(state->fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(dialError(ip, port, errno));
  }
  return TcpStream(std::move(state));
}

// recv returns 0 when the peer closes, so an empty string means the stream has ended, by either
// side or by shutdown(). A max of 0 also yields an empty string.
Result<std::string> TcpStream::read(std::size_t max) {
  std::string buffer(max, '\0');
  for (;;) {
    const ssize_t n = ::recv(state_->fd(), buffer.data(), buffer.size(), 0);
    if (n >= 0) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    const int err = errno;
    if (err == EINTR) continue;
    // A connection shut down under the reader has simply ended.
    if (state_->shut.load()) return std::string();
    return std::unexpected(
        systemError(fmt::format("read tcp: {}", std::strerror(err)), std::error_code(err, std::system_category())));
  }
}

// A moved-from stream has no state, so this call does nothing then.
void TcpStream::shutdown() {
  if (!state_) return;
  state_->shut.store(true);
  ::shutdown(state_->fd(), SHUT_RDWR);
}

}  // namespace rix::platform
