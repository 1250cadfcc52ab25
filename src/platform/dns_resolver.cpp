// Lookups through the resolver library on every system; what it leaves to
// the system (its sockets) is in <impl>/dns_resolver.cpp.
#include "platform/dns_resolver.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/dns_channel.h"
#include "platform/environment.h"

namespace rix::platform {
namespace {

using common::errors::Kind;

// ares_destroy cancels any queries still pending, and their callbacks can run during destruction.
struct ChannelDeleter {
  void operator()(ares_channeldata* channel) const { ares_destroy(channel); }
};
using Channel = std::unique_ptr<ares_channeldata, ChannelDeleter>;

// How long one server gets per try, and how often each is tried.
constexpr int kTryTimeoutMs = 2000;
// At 2000 ms per try and two tries, one server can hold a lookup for about four seconds.
constexpr int kTries = 2;

// The class and type of an MX question.
constexpr int kClassInternet = 1;
constexpr int kTypeMX = 15;

// Only not-found and timeout get kinds of their own, so callers can tell a missing name or a
// silent server apart from every other failure.
Error lookupError(std::string_view name, int status) {
  const Kind kind = status == ARES_ENOTFOUND ? Kind::NotFound
                    : status == ARES_ETIMEOUT ? Kind::Timeout
                                              : Kind::Other;
  return Error(fmt::format("lookup {}: {}", name, ares_strerror(status)), kind);
}

Result<Channel> openChannel() {
  static std::once_flag once;
  static int initialised = ARES_SUCCESS;
  // The library is initialised once per process. Its result is kept, so every later call reports
  // the same failure without retrying.
  std::call_once(once, [] { initialised = ares_library_init(ARES_LIB_INIT_ALL); });
  if (initialised != ARES_SUCCESS) return common::errors::failf("dns resolver: {}", ares_strerror(initialised));
  // Runs on every channel opening; startSockets acts once for the process.
  TRY(dns::startSockets());

  ares_options options{};
  options.timeout = kTryTimeoutMs;
  options.tries = kTries;
  ares_channel raw = nullptr;
  int status = ares_init_options(&raw, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
  if (status != ARES_SUCCESS) return common::errors::failf("dns resolver: {}", ares_strerror(status));
  Channel channel(raw);
  // When set and non-empty, the comma-separated list replaces the system's servers. A malformed
  // list fails the channel rather than falling back to the defaults.
  if (std::optional<std::string> servers = Getenv("RIX_DNS_SERVERS"); servers && !servers->empty()) {
    status = ares_set_servers_ports_csv(channel.get(), servers->c_str());
    if (status != ARES_SUCCESS) {
      return common::errors::failf("dns resolver: RIX_DNS_SERVERS {:?}: {}", *servers, ares_strerror(status));
    }
  }
  return channel;
}

struct MXAnswer {
  // The status stays ARES_EDESTRUCTION until a callback runs, so a query that never calls back
  // counts as a failure.
  int status = ARES_EDESTRUCTION;
  std::vector<MXRecord> records;
};

void onMX(void* arg, int status, int, unsigned char* answer, int length) {
  auto* out = static_cast<MXAnswer*>(arg);
  out->status = status;
  if (status != ARES_SUCCESS) return;
  ares_mx_reply* replies = nullptr;
  // A parse failure overwrites the success status, and the replies then stay null, so no records
  // are gathered.
  out->status = ares_parse_mx_reply(answer, length, &replies);
  for (ares_mx_reply* r = replies; r != nullptr; r = r->next) {
    std::string host = r->host != nullptr ? r->host : "";
    // The trailing root dot is dropped, so "mx.example.com." becomes "mx.example.com".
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
  // On failure only the status is kept. On success the node list is walked and then freed here.
  if (info == nullptr) return;
  for (ares_addrinfo_node* node = info->nodes; node != nullptr; node = node->ai_next) {
    // Nodes whose family is neither IPv4 nor IPv6 are skipped.
    if (std::optional<std::string> text = dns::addressText(*node)) out->addresses.push_back(std::move(*text));
  }
  ares_freeaddrinfo(info);
}

}  // namespace

Result<std::vector<MXRecord>> lookupMX(std::string_view domain) {
  // The answer outlives the channel, whose destruction may still call back.
  MXAnswer answer;
  ASSIGN_OR_RETURN(Channel channel, openChannel());
  const std::string name(domain);
  ares_query(channel.get(), name.c_str(), kClassInternet, kTypeMX, onMX, &answer);
  dns::drive(channel.get(), kTryTimeoutMs);
  // A name that exists but has no MX records gives an empty list, not an error.
  if (answer.status == ARES_ENODATA) return std::vector<MXRecord>{};
  if (answer.status != ARES_SUCCESS) return std::unexpected(lookupError(name, answer.status));
  // A stable sort keeps records of equal preference in the order they arrived. For example,
  // preferences 20, 10a, 10b come out as 10a, 10b, 20.
  std::stable_sort(answer.records.begin(), answer.records.end(),
                   [](const MXRecord& a, const MXRecord& b) { return a.preference < b.preference; });
  return std::move(answer.records);
}

Result<std::vector<std::string>> lookupHost(std::string_view host) {
  HostAnswer answer;
  ASSIGN_OR_RETURN(Channel channel, openChannel());
  const std::string name(host);
  ares_addrinfo_hints hints{};
  // Both IPv4 and IPv6 addresses are asked for.
  hints.ai_family = AF_UNSPEC;
  ares_getaddrinfo(channel.get(), name.c_str(), nullptr, &hints, onHost, &answer);
  dns::drive(channel.get(), kTryTimeoutMs);
  if (answer.status != ARES_SUCCESS) return std::unexpected(lookupError(name, answer.status));
  // A successful answer with no usable address is reported as ENODATA, which lookupError gives the
  // kind Other.
  if (answer.addresses.empty()) return std::unexpected(lookupError(name, ARES_ENODATA));
  return std::move(answer.addresses);
}

}  // namespace rix::platform
