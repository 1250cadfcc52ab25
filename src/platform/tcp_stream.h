// An outgoing TCP connection, read by one thread and closable from another.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::platform {

class TcpStream {
 public:
  // Connects to the numeric address `ip` at `port` within `timeLimit`.
  // Errors read "dial tcp ADDRESS:PORT: REASON"; running out of time is
  // Kind::Timeout.
  [[nodiscard]] static Result<TcpStream> connect(std::string_view ip, std::uint16_t port,
                                                 std::chrono::milliseconds timeLimit);

  TcpStream(TcpStream&&) noexcept;
  TcpStream& operator=(TcpStream&&) noexcept;
  ~TcpStream();

  // Waits for data and returns up to `max` bytes of it; empty text when the
  // peer has finished, or when shutdown() ended the connection.
  [[nodiscard]] Result<std::string> read(std::size_t max);
  // Ends the connection in both directions; a read waiting in another
  // thread returns at once. Safe to call from any thread, more than once.
  void shutdown();

 private:
  struct State;
  explicit TcpStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rix::platform
