// The value inspector behind the console: any script value as one line, or
// a small indented block, of text.
//
//   null, undefined, booleans, numbers  as the engine writes them ("NaN", "1.5")
//   strings                             unquoted; one longer than maxStringLen
//                                       bytes is cut there, quoted, and the
//                                       bytes cut off are counted
//   BigInt                              its digits and "n"
//   symbols                             "Symbol(description)", as String(symbol)
//   functions                           "[Function: name]", or "[Function]"
//   errors                              "Name: message", never a stack
//   Date, RegExp                        their own text
//   arrays                              "[ 1, 2 ]", the first 100 elements
//   Maps, Sets                          "Map(2) { a => 1, b => 2 }", the first
//                                       10 entries and "... n more"
//   other objects                       "Type { key: value }" with every own
//                                       property, non-enumerable ones too, and
//                                       symbol keys as "[Symbol(description)]"
//
// Containers more than four levels below the root print as "[Array]" or
// "[Object]", so inspection never goes deeper than that; an object met again
// on its own path prints "[Circular]". An array or object whose items join to
// fewer than 60 bytes without a line break prints on one line, otherwise one
// item per line under the indentation of its opening line.
//
// Reading a value may run script code (getters, Proxy traps, toString). What
// such code throws is dropped: a property that cannot be read is left out,
// and a helper property (length, size, constructor, name, message) that
// cannot be read counts as absent. Only a failure of the engine itself (out
// of memory) ends an inspection with an error.
#pragma once

#include <quickjs.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"
#include "worker/engine/engine.h"
#include "worker/engine/owners.h"

namespace rix::sync::worker::global {

inline constexpr int kMaxDepth = 4;
inline constexpr size_t kMaxStringLen = 10000;
inline constexpr size_t kMaxArrayElements = 100;
inline constexpr size_t kMaxCollectionEntries = 10;
// Joined items shorter than this (in bytes) print on one line.
inline constexpr size_t kOneLineWidth = 60;

// The state of one inspection: changed on the way down, restored on the way
// back up. A fresh one per console argument.
struct inspectOptions {
  int depth = 0;                  // containers enclosing the value now
  int maxDepth = kMaxDepth;       // containers expand while depth <= maxDepth
  std::string indent;             // of the line on which the current container opens
  std::vector<const void*> seen;  // the objects on the path from the root
  size_t maxStringLen = kMaxStringLen;  // bytes of UTF-8 printed whole
};

// The inspector of one engine context.
class Inspector {
 public:
  // Keeps the engine's own Map and Set iteration, so that collections print
  // their real entries whatever a script later does to their prototypes:
  // make it before any script runs in `context`, and let it go before
  // `context` does.
  [[nodiscard]] static Result<Inspector> create(engine::Context& context);

  // One text per value, each inspected with fresh options.
  [[nodiscard]] Result<std::vector<std::string>> format(std::span<const JSValueConst> values);

  [[nodiscard]] Result<std::string> inspect(JSValueConst value);
  [[nodiscard]] Result<std::string> inspect(JSValueConst value, inspectOptions& options);
  // The container forms, for a value whose depth is already counted.
  [[nodiscard]] Result<std::string> inspectArray(JSValueConst array, inspectOptions& options);
  [[nodiscard]] Result<std::string> inspectObject(JSValueConst object, inspectOptions& options);
  [[nodiscard]] Result<std::string> inspectMap(JSValueConst map, inspectOptions& options);
  [[nodiscard]] Result<std::string> inspectSet(JSValueConst set, inspectOptions& options);

 private:
  // Names read from most values, made once.
  struct Names {
    engine::Atom constructor, name, message, length, size, done, value;
  };

  struct Builtins {
    engine::Value mapEntries;  // Map.prototype.entries
    engine::Value mapNext;     // next of its iterators
    engine::Value setValues;   // Set.prototype.values
    engine::Value setNext;     // next of its iterators
    JSClassID mapClass = 0;
    JSClassID setClass = 0;
    Names names;
  };

  Inspector(engine::Context& context, Builtins builtins);

  Result<std::string> shortForm(JSValueConst value);
  Result<std::string> objectText(JSValueConst object, inspectOptions& options);
  Result<std::string> errorText(JSValueConst error);
  Result<std::string> functionText(JSValueConst function);
  Result<std::string> objectForm(JSValueConst object, const std::optional<std::string>& typeName,
                                 inspectOptions& options);
  Result<std::string> collection(JSValueConst collection, bool isMap, inspectOptions& options);
  Result<std::string> symbolText(JSAtom symbol);
  Result<std::string> keyText(JSAtom key);
  Result<std::string> plainText(JSValueConst value);
  Result<std::optional<std::string>> stringProperty(JSValueConst object, JSAtom name);
  Result<std::optional<std::string>> constructorName(JSValueConst object);
  std::optional<engine::Value> readKey(JSValueConst object, JSAtom key);
  std::optional<engine::Value> readIndex(JSValueConst object, uint32_t index);
  std::optional<engine::Value> checked(JSValue value);
  bool isArray(JSValueConst value);
  double numberOf(const std::optional<engine::Value>& value);
  void dropException();

  engine::Context* context_;
  JSContext* ctx_;
  Builtins builtins_;
};

}  // namespace rix::sync::worker::global
