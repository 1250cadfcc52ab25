// Owners of the engine's interned names and of the C strings it lends out,
// so that every JSAtom and every converted text is freed on every way out.
#pragma once

#include <quickjs.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace rix::sync::worker::engine {

// One reference to an engine atom (a property name or a symbol).
class Atom {
 public:
  Atom() noexcept = default;
  // Interns `name`; ok() is false when the engine failed (its exception is
  // then pending).
  Atom(JSContext* ctx, std::string_view name) noexcept
      : ctx_(ctx), atom_(JS_NewAtomLen(ctx, name.data(), name.size())) {}
  // Takes over a reference the engine handed out.
  static Atom take(JSContext* ctx, JSAtom atom) noexcept {
    Atom a;
    a.ctx_ = ctx;
    a.atom_ = atom;
    return a;
  }

  ~Atom() { reset(); }
  Atom(Atom&& other) noexcept : ctx_(other.ctx_), atom_(std::exchange(other.atom_, JS_ATOM_NULL)) {}
  Atom& operator=(Atom&& other) noexcept {
    if (this != &other) {
      reset();
      ctx_ = other.ctx_;
      atom_ = std::exchange(other.atom_, JS_ATOM_NULL);
    }
    return *this;
  }
  Atom(const Atom&) = delete;
  Atom& operator=(const Atom&) = delete;

  bool ok() const noexcept { return atom_ != JS_ATOM_NULL; }
  JSAtom get() const noexcept { return atom_; }

 private:
  void reset() noexcept {
    if (atom_ != JS_ATOM_NULL) JS_FreeAtom(ctx_, std::exchange(atom_, JS_ATOM_NULL));
  }

  JSContext* ctx_ = nullptr;
  JSAtom atom_ = JS_ATOM_NULL;
};

// The engine's string conversion of a value, held until the owner goes.
class CString {
 public:
  // ok() is false when the conversion threw (the exception is then pending).
  CString(JSContext* ctx, JSValueConst value) noexcept : ctx_(ctx), text_(JS_ToCStringLen(ctx, &size_, value)) {}
  ~CString() {
    if (text_ != nullptr) JS_FreeCString(ctx_, text_);
  }
  CString(const CString&) = delete;
  CString& operator=(const CString&) = delete;

  bool ok() const noexcept { return text_ != nullptr; }
  // UTF-8, NULs included.
  std::string_view view() const noexcept { return ok() ? std::string_view(text_, size_) : std::string_view(); }
  std::string str() const { return std::string(view()); }

 private:
  JSContext* ctx_;
  size_t size_ = 0;
  const char* text_;
};

// The own property keys of an object, released with the owner.
class PropertyKeys {
 public:
  explicit PropertyKeys(JSContext* ctx) noexcept : ctx_(ctx) {}
  ~PropertyKeys() { reset(); }
  PropertyKeys(const PropertyKeys&) = delete;
  PropertyKeys& operator=(const PropertyKeys&) = delete;

  // The keys the JS_GPN_* `flags` select, in the engine's order (integer
  // keys ascending, then strings, then symbols, each in creation order);
  // false when listing threw (the exception is then pending).
  bool list(JSValueConst object, int flags) noexcept {
    reset();
    return JS_GetOwnPropertyNames(ctx_, &keys_, &count_, object, flags) >= 0;
  }
  std::span<const JSPropertyEnum> keys() const noexcept { return {keys_, count_}; }

 private:
  void reset() noexcept {
    for (uint32_t i = 0; i < count_; ++i) JS_FreeAtom(ctx_, keys_[i].atom);
    js_free(ctx_, keys_);
    keys_ = nullptr;
    count_ = 0;
  }

  JSContext* ctx_;
  JSPropertyEnum* keys_ = nullptr;
  uint32_t count_ = 0;
};

}  // namespace rix::sync::worker::engine
