// Runs a program as a child process with its standard streams on pipes, the
// way a user's shell would run it with redirections.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace rix::testing {

struct ProgramExit {
  int status = -1;  // the exit code, or 128 + the signal that ended the child
  std::string out;  // all of standard output
  std::string err;  // all of standard error
};

class Subprocess {
 public:
  struct Options {
    std::vector<std::string> env;  // NAME=VALUE entries added to (or replacing) the environment
  };

  // Starts argv[0] (a path) with `argv`; throws when it cannot be started.
  explicit Subprocess(const std::vector<std::string>& argv, const Options& options = {});
  ~Subprocess();  // kills the child if it still runs
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t pid() const { return pid_; }
  void write(std::string_view input);
  void closeInput();
  // Reads until standard output holds `text`; false when the output ends
  // first or `bound` passes.
  bool waitForOutput(std::string_view text, std::chrono::milliseconds bound = std::chrono::seconds(30));
  // Closes standard input, reads both streams to their end and reaps the
  // child.
  ProgramExit finish();

 private:
  // Reads what is available on the open streams, waiting at most
  // `timeoutMs`; false when both streams have ended.
  bool pump(int timeoutMs);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  ProgramExit result_;
};

// Runs a program to its end with `input` on standard input.
ProgramExit runProgram(const std::vector<std::string>& argv, std::string_view input = {},
                       const Subprocess::Options& options = {});

}  // namespace rix::testing
