// The start of an SMTP session: connecting and reading the greeting.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/errors/errors.h"
#include "platform/tcp_stream.h"

namespace rix::common::email {

// A session whose server has greeted with 220.
class SMTPClient {
 public:
  SMTPClient(platform::TcpStream stream, std::string serverName, std::string greeting)
      : stream_(std::move(stream)), serverName_(std::move(serverName)), greeting_(std::move(greeting)) {}
  const std::string& serverName() const { return serverName_; }
  const std::string& greeting() const { return greeting_; }  // the reply text after the code
  void close() { stream_.shutdown(); }

 private:
  platform::TcpStream stream_;
  std::string serverName_;
  std::string greeting_;
};

// Connects to `address` ("host:port", an IPv6 host in brackets) within
// `timeout`, then reads the greeting within the same time again: a timer
// ends the connection when the greeting has not come by then. A reply other
// than 220 fails with the reply's text ("554 go away").
[[nodiscard]] Result<SMTPClient> dial(std::string_view address, std::chrono::milliseconds timeout);

namespace internal {
// The greeting reply read from `stream` (multi-line replies joined with line
// feeds). A stream ended under the reader gives the "connection closed"
// error; the caller knows whether its timer did that.
[[nodiscard]] Result<std::string> readGreeting(platform::TcpStream& stream, std::string_view address);
}  // namespace internal

}  // namespace rix::common::email
