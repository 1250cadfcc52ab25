// The one way tests start programs: a program run to its end with its
// standard streams on pipes, the way a user's shell would run it with
// redirections, or a helper server left running with its output in a log
// file. Either way the process is stopped and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"

namespace rix::testing {

struct ProgramExit {
  int status = -1;  // the exit code, or 128 + the signal that ended the child
  std::string out;  // all of standard output
  std::string err;  // all of standard error
};

struct SubprocessOptions {
  std::vector<std::string> env = {};  // NAME=VALUE entries added to (or replacing) the environment
  bool searchPath = false;            // argv[0] is a name looked up on PATH rather than a path
  // When set, standard input is /dev/null and standard output and standard
  // error are appended to this file instead of piped.
  std::string logFile = {};
  bool discardErrors = false;  // standard error goes to /dev/null
};

class Subprocess {
 public:
  using Options = SubprocessOptions;

  Subprocess() = default;  // no process
  // Starts argv[0] with `argv`; throws std::runtime_error when it cannot be
  // started.
  explicit Subprocess(const std::vector<std::string>& argv, const Options& options = {});
  // The same, failing with the reason instead.
  [[nodiscard]] static Result<Subprocess> start(const std::vector<std::string>& argv, const Options& options = {});
  ~Subprocess();  // stop()
  Subprocess(Subprocess&& other) noexcept;
  Subprocess& operator=(Subprocess&& other) noexcept;
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t pid() const { return pid_; }
  void write(std::string_view input);
  void closeInput();
  // Reads until standard output holds `text`; false when the output ends
  // first or `bound` passes.
  bool waitForOutput(std::string_view text, std::chrono::milliseconds bound = std::chrono::seconds(30));
  // Standard output read so far.
  const std::string& output() const { return result_.out; }
  // Closes standard input, reads both streams to their end and reaps the
  // child.
  ProgramExit finish();
  // Whether the process has ended (it is reaped then).
  bool exited();
  // Asks the process to end (SIGTERM), kills it when it has not ended within
  // `grace`, and reaps it.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  // Reads what is available on the open streams, waiting at most
  // `timeoutMs`; false when both streams have ended.
  bool pump(int timeoutMs);
  [[nodiscard]] Status spawn(const std::vector<std::string>& argv, const Options& options);
  void closeStreams();
  // Reaps the process, waiting for it when `block`; false when it still runs.
  bool reap(bool block);

  pid_t pid_ = -1;
  int watch_ = -1;  // readable once the process has ended
  int in_ = -1, out_ = -1, err_ = -1;
  ProgramExit result_;
};

// Runs a program to its end with `input` on standard input.
ProgramExit runProgram(const std::vector<std::string>& argv, std::string_view input = {},
                       const Subprocess::Options& options = {});

}  // namespace rix::testing
