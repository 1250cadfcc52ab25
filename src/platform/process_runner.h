// Running another program to its end: an explicit program path and an
// argument vector, never a shell and never a search of PATH. The child gets
// no standard input and none of the tool's other handles; it is killed at
// its time limit, and it is waited for on every way out.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/errors/errors.h"

namespace rix::platform {

// Where one output stream of the child goes.
enum class OutputHandling {
  Capture,         // into the result only
  CaptureAndCopy,  // into the result, and to the tool's own stream as it arrives
  Inherit,         // straight to the tool's own stream; nothing captured
  IntoOutput,      // standard error only: wherever standard output goes, in the order written
};

struct ProcessRequest {
  std::filesystem::path program;  // a relative path is taken from the tool's directory, not `workingDirectory`
  std::vector<std::string> arguments;  // after the program's own name, passed as they are
  std::filesystem::path workingDirectory;  // empty: the tool's own
  // The tool's own environment with these variables set or replaced.
  std::map<std::string, std::string> environment;
  // No value: no limit. A limit of zero or less has passed already, so the
  // program is not started.
  std::optional<std::chrono::milliseconds> timeLimit;
  OutputHandling output = OutputHandling::Capture;
  OutputHandling error = OutputHandling::Capture;
  // Stops the run early when requested (from any thread): the child is
  // killed as at the time limit.
  std::stop_token stop;
};

struct ProcessResult {
  // The child's exit code; 128 + N when signal N ended it; -1 when it was
  // never started.
  int exitCode = -1;
  bool timedOut = false;  // the time limit ended the run
  bool stopped = false;   // the caller's stop request ended the run
  // What was captured. There is no size limit: the time limit is what bounds
  // a child that writes without end.
  std::string output;
  std::string error;
};

// The exit code of a child that ended on its own with a non-zero code; found
// with as<ExitStatus>() through any wrapping.
struct ExitStatus {
  int code = 0;
};

class ProcessRunner {
 public:
  // Starts the program and waits until it has ended and its captured
  // streams are closed. A child that may be killed (there is a time limit
  // or a stop token) leads a process group of its own; when the limit
  // passes or a stop is requested, the child and its group are killed, and
  // reading ends as soon as the child is gone, even if a process that left
  // the group still holds a stream. Any other child stays in the tool's
  // group, so the terminal's interrupt reaches it as it reaches the tool,
  // and reading waits for every holder of a captured stream to close it.
  //
  // Failing to start is an error: NotFound when the program (or its
  // interpreter) does not exist, AccessDenied when it may not be run,
  // InvalidArgument when the working directory is missing or not a
  // directory. A child that ran is a result, whatever its exit code.
  [[nodiscard]] static Result<ProcessResult> run(const ProcessRequest& request);
};

// A run that ended other than with exit code 0, as an error: Timeout kind
// when the time limit ended it, Cancelled kind when a stop did, otherwise
// "exit status N" carrying ExitStatus.
[[nodiscard]] Status exitStatusOf(const ProcessResult& result);

}  // namespace rix::platform
