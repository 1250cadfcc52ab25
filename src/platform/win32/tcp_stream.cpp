/*
 * Opens a TCP connection to a numeric IPv4 or IPv6 address within a time limit and reads from it
 * in a way another thread can interrupt. connect() parses the address, makes an overlapped socket
 * and two manual-reset events, connects in non-blocking mode while waiting with select, then
 * switches the socket back to blocking. read() starts an overlapped receive and waits on either
 * its event or the shutdown event. shutdown() raises the flag, signals the event and shuts the
 * socket both ways, after which read() returns an empty string as the end of the stream. State
 * sits behind a unique_ptr, so a stream can only be moved, and its destructor closes the socket
 * and both events.
 */
#include "platform/tcp_stream.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "platform/win32/wide.h"
#include "platform/win32/winsock.h"

namespace rix::platform {

// Reads are overlapped, so that a read waits on the socket and on the
// shutdown at once: a blocking receive would not return when another thread
// shuts the socket down.
struct TcpStream::State {
  SOCKET socket = INVALID_SOCKET;
  HANDLE received = nullptr;  // the outstanding read has finished
  HANDLE shut = nullptr;      // shutdown() was called
  // Lets a read that fails or ends after shutdown() report an ended stream instead of an error;
  // read() checks it before starting and again after any failure.
  std::atomic<bool> isShut{false};

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Closes only what was created, so a State abandoned partway through connect() still releases
  // what it got.
  ~State() {
    if (socket != INVALID_SOCKET) closesocket(socket);
    if (received != nullptr) CloseHandle(received);
    if (shut != nullptr) CloseHandle(shut);
  }
};

namespace {

using common::errors::Kind;

std::string endpoint(std::string_view ip, std::uint16_t port) {
  return ip.find(':') != std::string_view::npos ? fmt::format("[{}]:{}", ip, port) : fmt::format("{}:{}", ip, port);
}

Error dialError(std::string_view ip, std::uint16_t port, std::string_view reason, Kind kind = Kind::Other) {
  return Error(fmt::format("dial tcp {}: {}", endpoint(ip, port), reason), kind);
}

// A Windows Sockets (or Win32) error number after `context`, in the
// system's words and with the kind the tool gives it.
Error socketError(std::string context, int code) {
  const std::error_code ec = win32::error(static_cast<unsigned long>(code));
  return systemError(fmt::format("{}: {}", context, ec.message()), ec);
}

Error dialError(std::string_view ip, std::uint16_t port, int code) {
  return socketError(fmt::format("dial tcp {}", endpoint(ip, port)), code);
}

int pendingError(SOCKET socket) {
  int err = 0;
  int size = sizeof err;
  // SO_ERROR holds the result of the pending connect; if getsockopt itself fails, its own error is
  // returned, so a nonzero value always means failure.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &size) != 0) return WSAGetLastError();
  return err;
}

}  // namespace

TcpStream::TcpStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
TcpStream::TcpStream(TcpStream&&) noexcept = default;
TcpStream& TcpStream::operator=(TcpStream&&) noexcept = default;
TcpStream::~TcpStream() = default;

Result<TcpStream> TcpStream::connect(std::string_view ip, std::uint16_t port, std::chrono::milliseconds timeLimit) {
  if (const int started = win32::startSockets(); started != 0) return std::unexpected(dialError(ip, port, started));
  sockaddr_storage address{};
  int length = 0;
  const std::string host(ip);
  // IPv4 is tried first, then IPv6; there is no name lookup, so a host name is rejected as
  // InvalidArgument. `length` records the size of whichever address was filled in.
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
  state->socket = WSASocketW(address.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (state->socket == INVALID_SOCKET) return std::unexpected(dialError(ip, port, WSAGetLastError()));
  state->received = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  state->shut = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (state->received == nullptr || state->shut == nullptr) {
    return std::unexpected(dialError(ip, port, static_cast<int>(GetLastError())));
  }

  // In non-blocking mode connect returns WSAEWOULDBLOCK at once, so select can bound the wait.
  u_long nonBlocking = 1;
  if (ioctlsocket(state->socket, FIONBIO, &nonBlocking) != 0) {
    return std::unexpected(dialError(ip, port, WSAGetLastError()));
  }
  if (::connect(state->socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (const int err = WSAGetLastError(); err != WSAEWOULDBLOCK) return std::unexpected(dialError(ip, port, err));
    // A refused or failed connection is reported among the exceptions.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(state->socket, &writable);
    FD_SET(state->socket, &failed);
    // A negative limit becomes zero, which is an immediate poll. For 2500 ms, tv_sec is 2 and
    // tv_usec is 500000; the seconds are capped so they fit in a long.
    const long long ms = std::max<long long>(timeLimit.count(), 0);
    timeval limit{};
    limit.tv_sec = static_cast<long>(std::min<long long>(ms / 1000, 0x7fffffff));
    limit.tv_usec = static_cast<long>(ms % 1000 * 1000);
    const int ready = select(0, nullptr, &writable, &failed, &limit);
    if (ready == 0) return std::unexpected(dialError(ip, port, "i/o timeout", Kind::Timeout));
    if (ready == SOCKET_ERROR) return std::unexpected(dialError(ip, port, WSAGetLastError()));
    // Readiness alone does not mean success; SO_ERROR separates a completed connection from a
    // refused one.
    if (const int err = pendingError(state->socket); err != 0) return std::unexpected(dialError(ip, port, err));
  }
  // Reads wait from here on; shutdown() is what ends a wait early.
  u_long blocking = 0;
  if (ioctlsocket(state->socket, FIONBIO, &blocking) != 0) {
    return std::unexpected(dialError(ip, port, WSAGetLastError()));
  }
  return TcpStream(std::move(state));
}

Result<std::string> TcpStream::read(std::size_t max) {
  // A connection shut down has simply ended.
  if (state_->isShut.load()) return std::string();
  std::string buffer(max, '\0');
  // WSABUF takes a ULONG length, so a larger request reads at most 0x7fffffff bytes; the buffer is
  // trimmed to the bytes received afterwards.
  WSABUF piece{static_cast<ULONG>(std::min<std::size_t>(max, 0x7fffffff)), buffer.data()};
  OVERLAPPED overlapped{};
  overlapped.hEvent = state_->received;
  // The event is manual-reset and reused, so it is cleared before each receive; otherwise the
  // previous read's signal would end this wait at once.
  ResetEvent(state_->received);
  DWORD got = 0;
  DWORD flags = 0;
  if (WSARecv(state_->socket, &piece, 1, nullptr, &flags, &overlapped, nullptr) != 0) {
    const int err = WSAGetLastError();
    if (err != WSA_IO_PENDING) {
      if (state_->isShut.load()) return std::string();
      return std::unexpected(socketError("read tcp", err));
    }
  }
  const HANDLE waits[] = {state_->received, state_->shut};
  // Any result other than the receive event, whether the shutdown event or a failed wait, cancels
  // the outstanding receive.
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
    CancelIoEx(reinterpret_cast<HANDLE>(state_->socket), &overlapped);
  }
  // Waits for a cancelled read too: the system writes into `overlapped`
  // and `buffer` until it is done with them.
  if (!WSAGetOverlappedResult(state_->socket, &overlapped, &got, TRUE, &flags)) {
    const int err = WSAGetLastError();
    if (state_->isShut.load()) return std::string();
    return std::unexpected(socketError("read tcp", err));
  }
  // Zero bytes means the peer closed the connection, which gives the same empty string as a
  // shutdown.
  buffer.resize(got);
  return buffer;
}

void TcpStream::shutdown() {
  // A moved-from stream has no state.
  if (!state_) return;
  state_->isShut.store(true);
  // The flag is stored before the event is signalled, so a read woken by the event sees the stream
  // as shut and returns empty.
  SetEvent(state_->shut);
  ::shutdown(state_->socket, SD_BOTH);
}

}  // namespace rix::platform
