// Loopback ports and log files of the helper servers.
#pragma once

#include <chrono>
#include <string>

namespace rix::testing {

// A loopback port that nothing listens on right now.
int freePort();
// Polls until a TCP connection to 127.0.0.1:port succeeds or `bound` passes.
bool waitForPort(int port, std::chrono::milliseconds bound = std::chrono::seconds(15));
// Reads a whole file ("" when missing).
std::string readText(const std::string& path);

}  // namespace rix::testing
