// Host values into engine values.
#include <cmath>

#include "worker/engine/engine.h"
#include "worker/engine/owners.h"

namespace rix::sync::worker::engine {
namespace {

using common::errors::fail;

// Converts one host value, recursing through lists, maps and records; it keeps the wrapper for the
// operations it offers and the raw engine context for direct engine calls.
class Converter {
 public:
  explicit Converter(Context& context) : context_(context), ctx_(context.raw()) {}

  Result<Value> convert(const HostValue& v) {
    switch (v.kind()) {
      case HostValue::Kind::Null:
      // A NilList becomes null, the same as Null, not an empty array.
      case HostValue::Kind::NilList:
        return context_.null();
      case HostValue::Kind::Text:
        return context_.newString(*v.as<std::string>());
      case HostValue::Kind::Bool:
        return context_.newBool(*v.as<bool>());
      case HostValue::Kind::Integer:
        return Value(ctx_, JS_NewInt64(ctx_, *v.as<std::int64_t>()));
      case HostValue::Kind::Number:
        return Value(ctx_, JS_NewFloat64(ctx_, *v.as<double>()));
      case HostValue::Kind::Time: {
        // Flooring rounds toward earlier times, so before the epoch -1.5 ms becomes -2 ms, not -1.
        const auto ms = std::chrono::floor<std::chrono::milliseconds>(v.as<TimePoint>()->time_since_epoch());
        return checked(JS_NewDate(ctx_, static_cast<double>(ms.count())));
      }
      case HostValue::Kind::Bytes: {
        const Bytes& bytes = *v.as<Bytes>();
        return checked(JS_NewArrayBufferCopy(ctx_, bytes.data(), bytes.size()));
      }
      case HostValue::Kind::List:
        return list(*v.as<HostList>());
      case HostValue::Kind::Map:
        return object(*v.as<HostMap>());
      case HostValue::Kind::Record:
        return object(v.as<HostRecord>()->fields);
    }
    return fail("unknown host value kind");
  }

 private:
  // Takes ownership of v: an exception value becomes the engine's pending exception as a host
  // error, and anything else is wrapped in an owning Value.
  Result<Value> checked(JSValue v) {
    if (JS_IsException(v)) return fail(context_.takeException());
    return Value(ctx_, v);
  }

  Result<Value> list(const HostList& items) {
    ASSIGN_OR_RETURN(Value array, context_.newArray());
    uint32_t index = 0;
    for (const HostValue& item : items) {
      // A failing element ends the whole conversion; the partly filled array is released with its
      // Value.
      ASSIGN_OR_RETURN(Value element, convert(item));
      TRY(context_.setIndex(array.get(), index++, std::move(element)));
    }
    return array;
  }

  // Own data properties, defined rather than assigned, so that a key such
  // as "__proto__" is a plain property and not the prototype.
  template <typename Entries>
  Result<Value> object(const Entries& entries) {
    ASSIGN_OR_RETURN(Value obj, checked(JS_NewObject(ctx_)));
    for (const auto& [key, item] : entries) {
      ASSIGN_OR_RETURN(Value value, convert(item));
      Atom atom(ctx_, key);
      if (!atom.ok()) return fail(context_.takeException());
      // release() hands the value to the engine before the call, so it is not released again here
      // whatever the call returns.
      if (JS_DefinePropertyValue(ctx_, obj.get(), atom.get(), value.release(), JS_PROP_C_W_E) < 0) {
        return fail(context_.takeException());
      }
    }
    return obj;
  }

  Context& context_;
  JSContext* ctx_;
};

}  // namespace

// A fresh Converter per call; nothing is kept between conversions.
Result<Value> Context::toValue(const HostValue& v) { return Converter(*this).convert(v); }

}  // namespace rix::sync::worker::engine
