#include "platform/dns_resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/environment.h"

namespace rix::platform {
namespace {

using common::errors::Kind;

struct ChannelDeleter {
  void operator()(ares_channeldata* channel) const { ares_destroy(channel); }
};
using Channel = std::unique_ptr<ares_channeldata, ChannelDeleter>;

// How long one server gets per try, and how often each is tried.
constexpr int kTryTimeoutMs = 2000;
constexpr int kTries = 2;

Error lookupError(std::string_view name, int status) {
  const Kind kind = status == ARES_ENOTFOUND ? Kind::NotFound
                    : status == ARES_ETIMEOUT ? Kind::Timeout
                                              : Kind::Other;
  return Error(fmt::format("lookup {}: {}", name, ares_strerror(status)), kind);
}

Result<Channel> openChannel() {
  static std::once_flag once;
  static int initialised = ARES_SUCCESS;
  std::call_once(once, [] { initialised = ares_library_init(ARES_LIB_INIT_ALL); });
  if (initialised != ARES_SUCCESS) return common::errors::failf("dns resolver: {}", ares_strerror(initialised));

  ares_options options{};
  options.timeout = kTryTimeoutMs;
  options.tries = kTries;
  ares_channel raw = nullptr;
  int status = ares_init_options(&raw, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
  if (status != ARES_SUCCESS) return common::errors::failf("dns resolver: {}", ares_strerror(status));
  Channel channel(raw);
  if (std::optional<std::string> servers = Getenv("RIX_DNS_SERVERS"); servers && !servers->empty()) {
    status = ares_set_servers_ports_csv(channel.get(), servers->c_str());
    if (status != ARES_SUCCESS) {
      return common::errors::failf("dns resolver: RIX_DNS_SERVERS {:?}: {}", *servers, ares_strerror(status));
    }
  }
  return channel;
}

// Drives the channel until every query on it has called back.
void wait(ares_channel channel) {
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
    const int ms = next == nullptr ? kTryTimeoutMs : static_cast<int>(next->tv_sec * 1000 + next->tv_usec / 1000);
    const int ready = poll(fds.data(), count, ms);
    if (ready <= 0) {
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // lets time-outs fire
      continue;
    }
    for (nfds_t i = 0; i < count; ++i) {
      const bool readable = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      const bool writable = (fds[i].revents & POLLOUT) != 0;
      ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
    }
  }
}

struct MXAnswer {
  int status = ARES_EDESTRUCTION;
  std::vector<MXRecord> records;
};

void onMX(void* arg, int status, int, unsigned char* answer, int length) {
  auto* out = static_cast<MXAnswer*>(arg);
  out->status = status;
  if (status != ARES_SUCCESS) return;
  ares_mx_reply* replies = nullptr;
  out->status = ares_parse_mx_reply(answer, length, &replies);
  for (ares_mx_reply* r = replies; r != nullptr; r = r->next) {
    std::string host = r->host != nullptr ? r->host : "";
    if (host.ends_with('.')) host.pop_back();
    out->records.push_back(MXRecord{std::move(host), r->priority});
  }
  if (replies != nullptr) ares_free_data(replies);
}

struct HostAnswer {
  int status = ARES_EDESTRUCTION;
  std::vector<std::string> addresses;
};

void onHost(void* arg, int status, int, ares_addrinfo* info) {
  auto* out = static_cast<HostAnswer*>(arg);
  out->status = status;
  if (info == nullptr) return;
  for (ares_addrinfo_node* node = info->nodes; node != nullptr; node = node->ai_next) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* raw = nullptr;
    if (node->ai_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(node->ai_addr)->sin_addr;
    if (node->ai_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(node->ai_addr)->sin6_addr;
    if (raw != nullptr && inet_ntop(node->ai_family, raw, text.data(), text.size()) != nullptr) {
      out->addresses.emplace_back(text.data());
    }
  }
  ares_freeaddrinfo(info);
}

}  // namespace

Result<std::vector<MXRecord>> lookupMX(std::string_view domain) {
  // The answer outlives the channel, whose destruction may still call back.
  MXAnswer answer;
  ASSIGN_OR_RETURN(Channel channel, openChannel());
  const std::string name(domain);
  ares_query(channel.get(), name.c_str(), ns_c_in, ns_t_mx, onMX, &answer);
  wait(channel.get());
  if (answer.status == ARES_ENODATA) return std::vector<MXRecord>{};
  if (answer.status != ARES_SUCCESS) return std::unexpected(lookupError(name, answer.status));
  std::stable_sort(answer.records.begin(), answer.records.end(),
                   [](const MXRecord& a, const MXRecord& b) { return a.preference < b.preference; });
  return std::move(answer.records);
}

Result<std::vector<std::string>> lookupHost(std::string_view host) {
  HostAnswer answer;
  ASSIGN_OR_RETURN(Channel channel, openChannel());
  const std::string name(host);
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  ares_getaddrinfo(channel.get(), name.c_str(), nullptr, &hints, onHost, &answer);
  wait(channel.get());
  if (answer.status != ARES_SUCCESS) return std::unexpected(lookupError(name, answer.status));
  if (answer.addresses.empty()) return std::unexpected(lookupError(name, ARES_ENODATA));
  return std::move(answer.addresses);
}

}  // namespace rix::platform
