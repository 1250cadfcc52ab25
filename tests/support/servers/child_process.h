// A helper program run by a test fixture: started with an argument list,
// stopped (SIGTERM, then SIGKILL) and reaped when the object goes.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace rix::testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (looked up on PATH); output goes to `logFile`.
  bool start(const std::vector<std::string>& argv, const std::string& logFile);
  void stop();
  bool running() const { return pid_ > 0; }
  // Whether the process has exited already (it is reaped then).
  bool exited();

 private:
  pid_t pid_ = -1;
};

// A loopback port that nothing listens on right now.
int freePort();
// Polls until a TCP connection to 127.0.0.1:port succeeds or `bound` passes.
bool waitForPort(int port, std::chrono::milliseconds bound = std::chrono::seconds(15));
// Reads a whole file ("" when missing).
std::string readText(const std::string& path);

}  // namespace rix::testing
