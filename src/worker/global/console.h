// The console of worker scripts: `console.log`, `console.info` and
// `console.warn` write to standard output, `console.error` to standard
// error. Each call inspects its arguments (inspect.h), joins them with one
// blank, and writes them with a line feed as one write; with no arguments
// it writes an empty line. The calls return null and report no error of
// their own: only a failure of the engine while a value is read ends one
// (nothing is written then). Write errors are ignored.
#pragma once

#include <functional>
#include <string_view>

#include "common/errors/errors.h"
#include "platform/console.h"
#include "worker/engine/engine.h"

namespace rix::sync::worker::global {

// Where console lines go: one whole line (its line feed included) per call.
using ConsoleSink = std::function<void(platform::StandardStream stream, std::string_view line)>;

// Installs the globals qjsConsoleLog, qjsConsoleError, qjsConsoleInfo and
// qjsConsoleWarn, and the object `console` whose log, error, info and warn
// are those same functions. Lines go to the process's standard streams, or
// to `sink` when one is given. Install it before any script runs in
// `context`.
[[nodiscard]] Status Console(engine::Context& context, ConsoleSink sink = nullptr);

}  // namespace rix::sync::worker::global
