// Windows Sockets, started once for the process by whichever network
// service needs them first, and never stopped: sockets may be in use until
// the process ends.
#pragma once

#include <winsock2.h>

namespace rix::platform::win32 {

// 0 once Windows Sockets are started, or the error number of the start.
inline int startSockets() {
  static const int status = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return status;
}

}  // namespace rix::platform::win32
