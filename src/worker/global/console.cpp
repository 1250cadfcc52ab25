/*
 * Installs the script console. A single Printer, holding the Inspector and the sink, is shared by
 * four host functions that differ only in the stream they write to. Each call formats every
 * argument, joins the results with spaces, adds a line feed and passes the line to the sink in one
 * call. The four functions are first defined as globals and then read back into the `console`
 * object, so `console.log` and `qjsConsoleLog` are the same function object.
 */
#include "worker/global/console.h"

#include <memory>
#include <string>
#include <utility>

#include "common/text/text.h"
#include "worker/global/inspect.h"

namespace rix::sync::worker::global {
namespace {

using engine::Args;
using engine::Call;
using engine::Context;
using engine::FunctionDef;
using engine::Value;
using platform::StandardStream;

// Owned jointly by the four closures, so it lives as long as any of them does.
struct Printer {
  Inspector inspector;
  ConsoleSink sink;
};

// A console function writing to `stream`: the whole line is built first
// and handed over at once, so that it reaches the stream in one write.
engine::HostFunction printTo(std::shared_ptr<Printer> printer, StandardStream stream) {
  return [printer = std::move(printer), stream](Context& context, const Args& args) -> Result<Value> {
    // A failed format returns before the sink is called, so nothing is written for that call.
    ASSIGN_OR_RETURN(std::vector<std::string> texts, printer->inspector.format(args.all()));
    std::string line = common::text::join(texts, " ");
    line += '\n';
    printer->sink(stream, line);
    return context.null();
  };
}

}  // namespace

Status Console(Context& context, ConsoleSink sink) {
  ASSIGN_OR_RETURN(Inspector inspector, Inspector::create(context));
  // An empty sink falls back to the process's standard streams.
  if (!sink) sink = platform::Console::write;
  auto printer = std::make_shared<Printer>(Printer{std::move(inspector), std::move(sink)});

  // console.warn and console.info write to standard output too.
  const FunctionDef functions[] = {
      {"qjsConsoleLog", Call::Sync, printTo(printer, StandardStream::Output)},
      {"qjsConsoleError", Call::Sync, printTo(printer, StandardStream::Error)},
      {"qjsConsoleInfo", Call::Sync, printTo(printer, StandardStream::Output)},
      {"qjsConsoleWarn", Call::Sync, printTo(printer, StandardStream::Output)},
  };
  // This must come first, because the loop below reads these globals back.
  TRY(context.defineFunctions(functions));

  Value console(context.raw(), JS_NewObject(context.raw()));
  if (JS_IsException(console.get())) return common::errors::fail(context.takeException());
  const std::pair<std::string_view, std::string_view> methods[] = {
      {"log", "qjsConsoleLog"}, {"error", "qjsConsoleError"}, {"info", "qjsConsoleInfo"}, {"warn", "qjsConsoleWarn"}};
  for (const auto& [method, global] : methods) {
    // Reads back the function object just defined, not a copy, so the console method and the
    // global stay the same object.
    ASSIGN_OR_RETURN(Value function, context.getGlobal(global));
    TRY(context.setProperty(console.get(), method, std::move(function)));
  }
  return context.setGlobal("console", std::move(console));
}

}  // namespace rix::sync::worker::global
