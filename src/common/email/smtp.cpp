/*
 * Opens an SMTP session as far as the server's greeting. dial splits "host:port", resolves the
 * host and tries each address until one connects within the timeout, then reads the greeting while
 * a Timer runs. If the reply has not arrived in time, the Timer thread shuts the stream down,
 * which ends a blocked read. dial then asks the timer whether it fired, to tell a timeout apart
 * from a server that hung up. Only a complete 220 reply yields an SMTPClient.
 */
#include "common/email/smtp.h"

#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/errors/format.h"
#include "platform/dns_resolver.h"

namespace rix::common::email {
namespace {

using errors::fail;
using errors::Kind;
using Clock = std::chrono::steady_clock;

// A greeting is a line or a few; a server that sends more is not one we
// want to keep reading.
constexpr size_t kMaxGreeting = 64 * 1024;

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};

// Splits at the last ':' so an IPv6 literal keeps its colons, and strips brackets only when both
// are present. "[::1]:25" gives host "::1" and port 25, while "host:", "host:0", "host:x" and
// "host:70000" fail.
Result<HostPort> splitHostPort(std::string_view address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return errors::failf("address {}: missing port", address);
  std::string_view host = address.substr(0, colon);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  const std::string_view digits = address.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) {
    return errors::failf("address {}: invalid port", address);
  }
  return HostPort{std::string(host), static_cast<std::uint16_t>(port)};
}

// The first address of the host that accepts a connection in time.
Result<platform::TcpStream> connect(const HostPort& target, std::chrono::milliseconds timeout) {
  ASSIGN_OR_RETURN(std::vector<std::string> addresses, platform::lookupHost(target.host),
                   fmt::format("dial tcp {}:{}", target.host, target.port));
  // One deadline covers the whole list: each attempt gets only the time earlier attempts left
  // over, so the total stays within timeout.
  const Clock::time_point deadline = Clock::now() + timeout;
  Error last("no address");
  for (const std::string& ip : addresses) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) break;
    Result<platform::TcpStream> stream = platform::TcpStream::connect(ip, target.port, left);
    if (stream) return stream;
    last = std::move(stream).error();
  }
  // With no addresses, or a deadline passed before the first attempt, this is "no address";
  // otherwise it is the error of the last attempt.
  return fail(std::move(last));
}

// Ends the connection unless stopped before `limit` has passed.
class Timer {
 public:
  Timer(platform::TcpStream& stream, std::chrono::milliseconds limit)
      : thread_([this, &stream, limit](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          // The predicate is always false, so only a stop request or the full limit ends the wait;
          // spurious wakeups go back to waiting.
          wake.wait_for(lock, stop, limit, [] { return false; });
          if (stop.stop_requested()) return;
          // Set before the shutdown, so after join dial sees the flag whenever a read failed
          // because of this shutdown.
          fired_ = true;
          stream.shutdown();
        }) {}
  // Stops the timer; whether it had fired by then.
  bool stop() {
    thread_.request_stop();
    // Joining before fired_ is read orders the thread's write before this read.
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  bool fired_ = false;  // written by the timer thread before it ends; read after join
  std::jthread thread_;
};

}  // namespace

namespace internal {

Result<std::string> readGreeting(platform::TcpStream& stream, std::string_view address) {
  std::string pending;
  std::string code;
  std::vector<std::string> lines;
  for (;;) {
    const size_t eol = pending.find('\n');
    if (eol == std::string::npos) {
      // Checked only while no full line is buffered, before each read, so pending can exceed
      // kMaxGreeting by up to one 4096-byte read before this fails.
      if (pending.size() > kMaxGreeting) return errors::failf("{}: greeting too long", address);
      ASSIGN_OR_RETURN(std::string more, stream.read(4096));
      // An empty read is taken as the end of the stream.
      if (more.empty()) return errors::failf("{}: connection closed without a greeting", address);
      pending += more;
      continue;
    }
    std::string line = pending.substr(0, eol);
    pending.erase(0, eol + 1);
    if (line.ends_with('\r')) line.pop_back();

    const bool digits = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                        std::isdigit(static_cast<unsigned char>(line[1])) &&
                        std::isdigit(static_cast<unsigned char>(line[2]));
    // Each line needs a three-digit code followed by nothing, a space or a hyphen; a hyphen means
    // more lines follow.
    if (!digits || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
      return errors::failf("{}: malformed greeting {:?}", address, line);
    }
    if (code.empty()) code = line.substr(0, 3);
    // Every line of a multi-line reply must repeat the first line's code: "220-a" followed by "250
    // b" fails.
    if (line.compare(0, 3, code) != 0) return errors::failf("{}: malformed greeting {:?}", address, line);
    // Keeps the text after the separator; a bare "220" contributes an empty line.
    lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
    if (line.size() > 3 && line[3] == '-') continue;

    std::string text = fmt::format("{}", fmt::join(lines, "\n"));
    // Lines "220-hello" and "220 ready" give "hello\nready". A non-220 reply fails with its code
    // and text, as in "554 go away", and a bare "554" fails with just the code.
    if (code != "220") return fail(text.empty() ? code : code + " " + text);
    return text;
  }
}

}  // namespace internal

Result<SMTPClient> dial(std::string_view address, std::chrono::milliseconds timeout) {
  ASSIGN_OR_RETURN(HostPort target, splitHostPort(address));
  ASSIGN_OR_RETURN(platform::TcpStream stream, connect(target, timeout));
  Timer timer(stream, timeout);
  Result<std::string> greeting = internal::readGreeting(stream, address);
  // stop() runs first, so the timer is stopped on every path. Its verdict counts only when the
  // read failed, so a greeting that arrived just as the timer fired is still accepted.
  if (timer.stop() && !greeting) {
    return fail(Error(fmt::format("{}: no greeting within {}", address, errors::formatDuration(timeout)),
                      Kind::Timeout));
  }
  if (!greeting) return fail(std::move(greeting).error());
  return SMTPClient(std::move(stream), std::move(target.host), std::move(*greeting));
}

}  // namespace rix::common::email
