// The one owner of an engine value: freed when the owner goes, on every way
// out. Functions that only look at a value take it borrowed, as JSValueConst;
// functions that make one return a Value.
#pragma once

#include <quickjs.h>

#include <utility>

namespace rix::sync::worker::engine {

class Value {
 public:
  // undefined, owned by nobody.
  Value() noexcept : ctx_(nullptr), value_(JS_UNDEFINED) {}
  // Takes over `value`, which must belong to `ctx`.
  Value(JSContext* ctx, JSValue value) noexcept : ctx_(ctx), value_(value) {}
  // A new reference to a borrowed value.
  static Value borrow(JSContext* ctx, JSValueConst value) noexcept { return Value(ctx, JS_DupValue(ctx, value)); }

  ~Value() { reset(); }
  Value(Value&& other) noexcept : ctx_(other.ctx_), value_(other.release()) {}
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      reset();
      ctx_ = other.ctx_;
      value_ = other.release();
    }
    return *this;
  }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  // A second owner of the same engine value.
  [[nodiscard]] Value dup() const noexcept { return ctx_ ? borrow(ctx_, value_) : Value(); }
  // Hands the value over, e.g. as a host function's result; this owner is
  // left holding undefined.
  [[nodiscard]] JSValue release() noexcept { return std::exchange(value_, JS_UNDEFINED); }
  // Lends the value for the length of a call.
  JSValueConst get() const noexcept { return value_; }

  bool isUndefined() const noexcept { return JS_IsUndefined(value_); }

 private:
  void reset() noexcept {
    if (ctx_ != nullptr) JS_FreeValue(ctx_, std::exchange(value_, JS_UNDEFINED));
  }

  JSContext* ctx_;
  JSValue value_;
};

}  // namespace rix::sync::worker::engine
