// The arguments of a host function call, borrowed for the length of the
// call, and the readers every host function uses on them.
#pragma once

#include <quickjs.h>

#include <cstddef>
#include <span>
#include <string>

#include "common/errors/errors.h"

namespace rix::sync::worker::engine {

class Context;

// How an engine value decodes as the host type T (decode.h).
template <typename T>
struct Decode;

class Args {
 public:
  Args(Context& context, int argc, JSValueConst* argv)
      : context_(&context), argv_(argv, argc > 0 ? static_cast<size_t>(argc) : 0) {}

  Context& context() const { return *context_; }
  size_t size() const { return argv_.size(); }
  bool has(size_t i) const { return i < argv_.size(); }
  // undefined past the last argument.
  JSValueConst operator[](size_t i) const { return i < argv_.size() ? argv_[i] : JS_UNDEFINED; }
  std::span<const JSValueConst> all() const { return argv_; }

  // The argument at `i` decoded as T (decode.h lists the types). Past the
  // last argument it fails with "missing argument", except for an optional
  // T, which is then empty.
  template <typename T>
  [[nodiscard]] Result<T> get(size_t i) const;

 private:
  Context* context_;
  std::span<const JSValueConst> argv_;
};

// The argument's string conversion, as the script's String() would give
// it: a number becomes its decimal text, undefined "undefined". Fails with
// "missing argument" past the last argument, and as the conversion fails
// (a symbol, a throwing toString).
[[nodiscard]] Result<std::string> stringArg(const Args& args, size_t i);

// The argument's string conversion, trimmed and lower-cased: "1", "true",
// "yes" and "on" are true, "0", "false", "no" and "off" false; any other
// text, a missing argument and one without a string form give `fallback`.
bool boolArg(const Args& args, size_t i, bool fallback);

}  // namespace rix::sync::worker::engine
