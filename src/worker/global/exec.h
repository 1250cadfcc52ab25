// The script global `exec`: workers start other programs with
//
//   exec(command, ...args)  or  exec(options, command, ...args)
//
// and await the promise, which is already settled when the call returns.
// It resolves with the child's standard output, trimmed, and rejects with
// an Error for bad arguments, a command that may not run (exec_resolve.h),
// a missing working directory, a time-out and a failed run (with the
// child's standard error as its message, or "exit status N").
//
// The child gets the resolved path and the arguments as they are (no shell
// reads them), the tool's own environment and no standard input. Its
// standard error reaches the tool's standard error while it runs. At the
// time limit the child and every process of its group are killed; a
// process it started that still holds its output is waited for until then.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "common/errors/errors.h"
#include "worker/engine/engine.h"

namespace rix::sync::worker::global {

struct ExecOptions {
  std::chrono::milliseconds Timeout{60'000};  // for the whole run, from the call on
  std::string Cwd;                            // empty: $PWD, else the tool's own
  bool Autocreate = false;                    // create Cwd and its parents when missing
};

// One call's command, its arguments as texts, and its options.
struct ExecCall {
  std::string command;
  std::vector<std::string> arguments;
  ExecOptions options;
};

// The most a child may write to either stream; more ends the run as a
// failure. Far beyond any tool's answer, and far below what a script's
// string can hold.
inline constexpr std::size_t kExecOutputLimit = std::size_t{256} << 20;

// The call's arguments checked and read: an options object ({timeout:
// milliseconds, cwd: text, autocreate: boolean}, each optional) or the
// command text first; arguments after the command in their string form.
[[nodiscard]] Result<ExecCall> preprocessCommand(engine::Context& context, const engine::Args& args);

// Resolves and runs the command; the child's standard output, trimmed.
[[nodiscard]] Result<std::string> run(const ExecCall& call);

// Installs `exec`.
[[nodiscard]] Status Exec(engine::Context& context);

}  // namespace rix::sync::worker::global
