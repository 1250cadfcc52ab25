// A mail exchanger that only greets: each connection gets the configured
// greeting, or nothing at all, and is held open until the peer closes it or
// the greeter stops.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rix::testing {

class SmtpGreeter {
 public:
  // `greeting` is sent as given ("220 mx ready\r\n"); empty sends nothing.
  // With port 0 it listens on an ephemeral port of 127.0.0.1; with a fixed
  // port it takes the first free address of 127.0.0.0/8 for that port, so
  // that tests running at once never share one.
  explicit SmtpGreeter(std::string greeting, std::uint16_t port = 0);
  ~SmtpGreeter();
  SmtpGreeter(const SmtpGreeter&) = delete;
  SmtpGreeter& operator=(const SmtpGreeter&) = delete;

  bool ok() const { return listener_ >= 0; }
  const std::string& address() const { return address_; }  // "127.x.y.z"
  std::uint16_t port() const { return port_; }
  int connections() const;

 private:
  void serve();

  std::string greeting_;
  std::string address_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written to stop serve()
  mutable std::mutex mutex_;
  std::vector<int> clients_;
  int connections_ = 0;
  std::thread thread_;
};

}  // namespace rix::testing
