// The same resolver library as on the tool's other systems: it reads the
// servers of the network adapters, and it honours RIX_DNS_SERVERS with a
// port for each server, which the system's own DNS query functions cannot
// take.
#include "platform/dns_channel.h"

#include <ws2tcpip.h>

#include <array>

#include "platform/win32/winsock.h"

namespace rix::platform::dns {

// The library leaves starting Windows Sockets to its caller.
Status startSockets() {
  if (const int started = win32::startSockets(); started != 0) {
    return common::errors::failf("dns resolver: cannot start Windows Sockets (error {})", started);
  }
  return {};
}

void drive(ares_channel channel, int tryTimeoutMs) {
  for (;;) {
    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    ares_fds(channel, &readable, &writable);
    // Waiting on no socket at all is an error here, not a sleep.
    if (readable.fd_count == 0 && writable.fd_count == 0) return;
    timeval limit{};
    timeval* next = ares_timeout(channel, nullptr, &limit);
    timeval fallback{tryTimeoutMs / 1000, (tryTimeoutMs % 1000) * 1000};
    if (select(0, &readable, &writable, nullptr, next != nullptr ? next : &fallback) == SOCKET_ERROR) {
      FD_ZERO(&readable);
      FD_ZERO(&writable);
    }
    // With nothing ready this lets time-outs fire.
    ares_process(channel, &readable, &writable);
  }
}

std::optional<std::string> addressText(const ares_addrinfo_node& node) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  const void* raw = nullptr;
  if (node.ai_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(node.ai_addr)->sin_addr;
  if (node.ai_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(node.ai_addr)->sin6_addr;
  if (raw == nullptr || ares_inet_ntop(node.ai_family, raw, text.data(), text.size()) == nullptr) return std::nullopt;
  return std::string(text.data());
}

}  // namespace rix::platform::dns
