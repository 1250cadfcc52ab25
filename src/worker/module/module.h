// A host module: the table that both its script globals and its importable
// ES module text are made from, so that each export is listed once.
//
// Register installs one global host function per operation, named "qjs" +
// word + name (qjsFsCopy), then makes the module importable under its name
// with this text:
//
//   <script>                                   the module's own declarations
//   export const copy = qjsFsCopy;             one per exported operation,
//   export const list = normalized(qjsRegistryListSubKeys);   or wrapped
//   export const SZ = 'SZ';                    one per constant
//   export default { copy, list, SZ };         every export, in that order
//
// Adding a module is one such table and one line in the worker host's
// registration list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"
#include "worker/engine/engine.h"

namespace rix::sync::worker::module {

// One host function of a module.
struct Operation {
  // The script's name for it; empty for a global that is not exported by
  // name (one only the module's own script calls).
  std::string_view exportName;
  // The global is "qjs" + the module word + this.
  std::string_view name;
  engine::Call call;
  engine::HostFunction fn;
  // A function of the module's script that the global is handed to, whose
  // result is the export (say, to wrap what the host returns in a class);
  // empty exports the global itself.
  std::string_view wrap = {};
};

// An export that is no host function: a script expression.
struct Constant {
  std::string_view exportName;
  std::string_view expression;
};

struct Module {
  std::string_view name;  // what scripts import: "fs"
  std::string_view word;  // in the globals' names: "Fs"
  std::vector<Operation> operations;  // in the order the globals are installed
  std::string_view script = {};       // declarations ahead of the exports
  std::vector<Constant> constants = {};
};

// "qjs" + word + name.
std::string globalName(const Module& module, const Operation& operation);
// The module's ES text, as above.
std::string moduleSource(const Module& module);

// Installs the module's globals and registers its text under its name.
[[nodiscard]] Status Register(engine::Context& context, const Module& module);

}  // namespace rix::sync::worker::module
