// Entry points from the engine back into the host (inside the engine
// package only).
#pragma once

#include <quickjs.h>

namespace rix::sync::worker::engine {

struct Bridge {
  // Calls the host function whose index is data[0]; magic tells a
  // synchronous function (0) from an asynchronous one (1).
  static JSValue callHost(JSContext* ctx, JSValueConst thisValue, int argc, JSValueConst* argv, int magic,
                          JSValue* data);
  // Compiles a registered module on its first import.
  static JSModuleDef* loadModule(JSContext* ctx, const char* name, void* opaque);
};

}  // namespace rix::sync::worker::engine
