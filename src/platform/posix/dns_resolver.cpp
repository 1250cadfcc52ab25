/*
 * Runs c-ares queries on POSIX, where sockets need no start-up, by polling the sockets the channel
 * reports until none remain. It also formats a resolved address node as text.
 */
#include "platform/dns_channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <array>

namespace rix::platform::dns {

Status startSockets() { return {}; }

// Drives the channel until every query on it has called back.
void drive(ares_channel channel, int tryTimeoutMs) {
  // Each pass asks c-ares again which sockets it wants, since queries open and close them between
  // passes; an empty set means every query has finished.
  for (;;) {
    std::array<ares_socket_t, ARES_GETSOCK_MAXNUM> sockets{};
    const int mask = ares_getsock(channel, sockets.data(), static_cast<int>(sockets.size()));
    std::array<pollfd, ARES_GETSOCK_MAXNUM> fds{};
    nfds_t count = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(mask, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(mask, i)) events |= POLLOUT;
      if (events == 0) continue;
      fds[count++] = pollfd{sockets[static_cast<size_t>(i)], events, 0};
    }
    if (count == 0) return;
    timeval limit{};
    timeval* next = ares_timeout(channel, nullptr, &limit);
    // The wait is c-ares's next deadline, or tryTimeoutMs when it has none; for example, 1 s plus
    // 500000 µs gives 1500 ms.
    const int ms = next == nullptr ? tryTimeoutMs : static_cast<int>(next->tv_sec * 1000 + next->tv_usec / 1000);
    const int ready = poll(fds.data(), count, ms);
    if (ready <= 0) {
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // lets time-outs fire
      continue;
    }
    for (nfds_t i = 0; i < count; ++i) {
      // Errors and hang-ups count as readable, so c-ares reads the socket and learns of the
      // failure.
      const bool readable = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      const bool writable = (fds[i].revents & POLLOUT) != 0;
      ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
    }
  }
}

// Only IPv4 and IPv6 nodes give text; any other family, or a failed inet_ntop, gives no value.
std::optional<std::string> addressText(const ares_addrinfo_node& node) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  const void* raw = nullptr;
  if (node.ai_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(node.ai_addr)->sin_addr;
  if (node.ai_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(node.ai_addr)->sin6_addr;
  if (raw == nullptr || inet_ntop(node.ai_family, raw, text.data(), text.size()) == nullptr) return std::nullopt;
  return std::string(text.data());
}

}  // namespace rix::platform::dns
