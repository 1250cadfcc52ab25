// Engine values as host values.
#include "worker/engine/decode.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "worker/engine/engine.h"
#include "worker/engine/owners.h"

namespace rix::sync::worker::engine {
namespace {

using common::errors::fail;
using common::errors::Kind;

// 2^63: the first whole number past the 64-bit range.
constexpr double kInt64End = 9223372036854775808.0;

// What a script's typeof would say, with arrays and null told apart.
std::string_view typeName(Context& context, JSValueConst value) {
  switch (JS_VALUE_GET_NORM_TAG(value)) {
    case JS_TAG_UNDEFINED: return "undefined";
    case JS_TAG_NULL: return "null";
    case JS_TAG_BOOL: return "boolean";
    case JS_TAG_INT:
    case JS_TAG_FLOAT64: return "number";
    case JS_TAG_STRING:
    case JS_TAG_STRING_ROPE: return "string";
    case JS_TAG_SYMBOL: return "symbol";
    case JS_TAG_BIG_INT:
    case JS_TAG_SHORT_BIG_INT: return "bigint";
    case JS_TAG_OBJECT:
      if (context.isFunction(value)) return "function";
      switch (JS_IsArray(context.raw(), value)) {
        case 1: return "array";
        case 0: return "object";
        // Taking the pending exception here keeps it from surfacing in a later, unrelated
        // operation.
        default:  // a revoked Proxy; the name is all that is wanted here
          JS_FreeValue(context.raw(), JS_GetException(context.raw()));
          return "object";
      }
    default: return "value";
  }
}

// NaN fails both comparisons and is refused; -2^63 is accepted and 2^63 is not, since the cast
// could not hold it. 3.0 gives 3, while 2.5 and 1e19 give none.
std::optional<std::int64_t> wholeNumber(double n) {
  if (!(n >= -kInt64End && n < kInt64End) || std::trunc(n) != n) return std::nullopt;
  return static_cast<std::int64_t>(n);
}

// ToNumber on an object runs its primitive conversion, so for a Date this is normally its time
// value, and script code it runs may throw.
Result<double> numberOf(Context& context, JSValueConst value) {
  double n = 0;
  if (JS_ToFloat64(context.raw(), &n, value) < 0) return fail(context.takeException());
  return n;
}

// A Date's time (whole milliseconds since the epoch) as a time point; none
// outside its range.
std::optional<TimePoint> timeOf(double ms) {
  using std::chrono::milliseconds;
  // The largest span of the time point's duration in milliseconds, as a double; the fabs test also
  // refuses NaN and infinities.
  constexpr auto kLimit =
      static_cast<double>(std::chrono::duration_cast<milliseconds>(TimePoint::duration::max()).count());
  if (!(std::fabs(ms) < kLimit)) return std::nullopt;
  return TimePoint(milliseconds(static_cast<std::int64_t>(ms)));
}

// Plain data: walks a value with the objects on the current path, so that
// a structure containing itself is refused rather than followed for ever.
// A failure names its place ("list[2].name: ...").
class PlainData {
 public:
  // One instance serves one top-level read: path_, failedAt_ and tooDeep_ are never reset.
  explicit PlainData(Context& context) : context_(context) {}

  Result<HostValue> top(JSValueConst value) {
    Result<std::optional<HostValue>> v = member(value);
    if (!v) {
      // A failure in the value itself has no place, and one past the depth limit is reported bare;
      // otherwise the leading dot is dropped, so ".list[2].name" is reported as "list[2].name".
      if (failedAt_.empty() || tooDeep_) return std::unexpected(std::move(v).error());
      return std::unexpected(internal::at(failedAt_.starts_with('.') ? failedAt_.substr(1) : failedAt_,
                                          std::move(v).error()));
    }
    // Undefined, a symbol or a function at the top has no host form, giving for example "expected
    // plain data, got function".
    if (!*v) return std::unexpected(internal::mismatch(context_, "plain data", value));
    return std::move(**v);
  }

 private:
  // None for the values an object leaves out (undefined, functions,
  // symbols).
  Result<std::optional<HostValue>> member(JSValueConst value) {
    switch (JS_VALUE_GET_NORM_TAG(value)) {
      case JS_TAG_UNDEFINED:
      case JS_TAG_SYMBOL:
        return std::nullopt;
      case JS_TAG_NULL:
        return HostValue();
      case JS_TAG_BOOL:
        return HostValue(JS_VALUE_GET_BOOL(value) != 0);
      case JS_TAG_INT:
        return HostValue(JS_VALUE_GET_INT(value));
      case JS_TAG_FLOAT64: {
        const double n = JS_VALUE_GET_FLOAT64(value);
        // 3.0 becomes the integer 3; 2.5 and 1e300 stay doubles.
        if (std::optional<std::int64_t> whole = wholeNumber(n)) return HostValue(*whole);
        return HostValue(n);
      }
      case JS_TAG_STRING:
      case JS_TAG_STRING_ROPE: {
        ASSIGN_OR_RETURN(std::string text, context_.toString(value));
        return HostValue(std::move(text));
      }
      case JS_TAG_OBJECT:
        if (context_.isFunction(value)) return std::nullopt;
        return object(value);
      default:
        // Reached by BigInts among others: "expected plain data, got bigint".
        return std::unexpected(internal::mismatch(context_, "plain data", value));
    }
  }

  Result<std::optional<HostValue>> object(JSValueConst value) {
    if (context_.isDate(value)) {
      ASSIGN_OR_RETURN(double ms, numberOf(context_, value));
      // An invalid Date is plain data as null, where Decode<TimePoint> refuses it.
      if (std::isnan(ms)) return HostValue();
      std::optional<TimePoint> t = timeOf(ms);
      if (!t) return fail("date out of range", Kind::InvalidArgument);
      return HostValue(*t);
    }
    // Only an ArrayBuffer itself has this class; a typed array goes on to be read as an object by
    // its enumerable keys.
    if (context_.isArrayBuffer(value)) {
      ASSIGN_OR_RETURN(Bytes bytes, Decode<Bytes>::from(context_, value));
      return HostValue(std::move(bytes));
    }

    const void* identity = JS_VALUE_GET_PTR(value);
    // path_ holds only the ancestors of the current value, so an object reached twice by sibling
    // paths is read twice, while one reached from within itself is refused.
    if (std::ranges::find(path_, identity) != path_.end()) {
      return fail("a value that contains itself has no host form", Kind::InvalidArgument);
    }
    // With 1000 ancestors already on the path, the next nested object fails.
    if (path_.size() >= static_cast<size_t>(kMaxPlainDataDepth)) {
      tooDeep_ = true;  // a place that long would say nothing
      return common::errors::fail(fmt::format("plain data nests deeper than {} levels", kMaxPlainDataDepth),
                                  Kind::InvalidArgument);
    }
    path_.push_back(identity);
    Result<HostValue> v = container(value);
    // Popped whether or not the container was read, so the path matches the current nesting on
    // every return.
    path_.pop_back();
    if (!v) return std::unexpected(std::move(v).error());
    return std::move(*v);
  }

  Result<HostValue> container(JSValueConst value) {
    // An array behind a Proxy counts as an array, since arrayLength looks through it.
    ASSIGN_OR_RETURN(std::optional<uint32_t> length, internal::arrayLength(context_, value));
    if (length) {
      HostList list;
      for (uint32_t i = 0; i < *length; ++i) {
        ASSIGN_OR_RETURN(Value item, internal::element(context_, value, i));
        Result<std::optional<HostValue>> v = member(item.get());
        if (!v) {
          // The place is built outward as the error returns: ".name", then "[2].name", then
          // ".list[2].name".
          failedAt_ = fmt::format("[{}]{}", i, failedAt_);
          return std::unexpected(std::move(v).error());
        }
        // An element without a host form becomes null, so later elements keep their indices.
        list.push_back(std::move(*v).value_or(HostValue()));
      }
      return HostValue(std::move(list));
    }
    ASSIGN_OR_RETURN(auto entries, internal::properties(context_, value));
    HostMap map;
    if (!entries) return HostValue(std::move(map));  // not reached: arrays and functions are handled above
    for (auto& [key, item] : *entries) {
      Result<std::optional<HostValue>> v = member(item.get());
      if (!v) {
        failedAt_ = fmt::format(".{}{}", key, failedAt_);
        return std::unexpected(std::move(v).error());
      }
      // Members without a host form are left out of the map.
      if (*v) map.insert_or_assign(std::move(key), std::move(**v));
    }
    return HostValue(std::move(map));
  }

  Context& context_;
  // Object pointers of the containers being read, outermost first.
  std::vector<const void*> path_;
  // Where a failure happened, built on the way back up: "a.b[2]".
  std::string failedAt_;
  // Set when the depth limit is hit, so top reports no place.
  bool tooDeep_ = false;
};

}  // namespace

namespace internal {

Error mismatch(Context& context, std::string_view what, JSValueConst value) {
  return Error(fmt::format("expected {}, got {}", what, typeName(context, value)), Kind::InvalidArgument);
}

Error at(std::string_view place, Error cause) { return common::errors::wrap(place, std::move(cause)); }

Result<std::optional<uint32_t>> arrayLength(Context& context, JSValueConst value) {
  JSContext* ctx = context.raw();
  const int array = JS_IsArray(ctx, value);  // looks through a Proxy; a revoked one throws
  if (array < 0) return fail(context.takeException());
  if (array == 0) return std::nullopt;
  // Reading length may run a Proxy trap and fail with what it throws.
  ASSIGN_OR_RETURN(Value length, context.getProperty(value, "length"));
  ASSIGN_OR_RETURN(double n, numberOf(context, length.get()));
  // NaN, zero and negative lengths give 0; larger ones are capped at 2^32-1 and any fraction is
  // cut, so 2.7 gives 2.
  if (!(n > 0)) return uint32_t{0};
  return static_cast<uint32_t>(std::min(n, 4294967295.0));
}

Result<Value> element(Context& context, JSValueConst array, uint32_t index) {
  // May run a getter or Proxy trap; a hole reads as undefined.
  JSValue v = JS_GetPropertyUint32(context.raw(), array, index);
  if (JS_IsException(v)) return fail(context.takeException());
  return Value(context.raw(), v);
}

Result<std::optional<std::vector<std::pair<std::string, Value>>>> properties(Context& context, JSValueConst value) {
  JSContext* ctx = context.raw();
  // Primitives and functions have no properties here; arrays are refused next.
  if (!JS_IsObject(value) || context.isFunction(value)) return std::nullopt;
  ASSIGN_OR_RETURN(std::optional<uint32_t> length, arrayLength(context, value));
  if (length) return std::nullopt;
  PropertyKeys keys(ctx);
  // Own, enumerable, string-keyed properties only; symbol keys are never listed.
  if (!keys.list(value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY)) return fail(context.takeException());
  std::vector<std::pair<std::string, Value>> out;
  out.reserve(keys.keys().size());
  // All keys are listed before any value is read, so a getter that deletes a later property leaves
  // that key read as a missing property would be.
  for (const JSPropertyEnum& key : keys.keys()) {
    // An index key such as 0 comes back as the string "0".
    Value name(ctx, JS_AtomToString(ctx, key.atom));
    if (JS_IsException(name.get())) return fail(context.takeException());
    ASSIGN_OR_RETURN(std::string text, context.toString(name.get()));
    JSValue v = JS_GetProperty(ctx, value, key.atom);
    if (JS_IsException(v)) return fail(context.takeException());
    out.emplace_back(std::move(text), Value(ctx, v));
  }
  return out;
}

}  // namespace internal

Result<std::string> Decode<std::string>::from(Context& context, JSValueConst value) {
  // Only a string primitive passes; nothing is converted to a string.
  if (!JS_IsString(value)) return std::unexpected(internal::mismatch(context, "a string", value));
  return context.toString(value);
}

Result<bool> Decode<bool>::from(Context& context, JSValueConst value) {
  if (!JS_IsBool(value)) return std::unexpected(internal::mismatch(context, "a boolean", value));
  return JS_VALUE_GET_BOOL(value) != 0;
}

Result<double> Decode<double>::from(Context& context, JSValueConst value) {
  if (!JS_IsNumber(value)) return std::unexpected(internal::mismatch(context, "a number", value));
  return numberOf(context, value);
}

Result<std::int64_t> Decode<std::int64_t>::from(Context& context, JSValueConst value) {
  if (!JS_IsNumber(value)) return std::unexpected(internal::mismatch(context, "a whole number", value));
  // A small integer is returned as is, without the round trip through a double.
  if (JS_VALUE_GET_TAG(value) == JS_TAG_INT) return JS_VALUE_GET_INT(value);
  ASSIGN_OR_RETURN(double n, numberOf(context, value));
  std::optional<std::int64_t> whole = wholeNumber(n);
  // A value such as 2.5 fails with "expected a whole number, got 2.5".
  if (!whole) return common::errors::fail(fmt::format("expected a whole number, got {}", n), Kind::InvalidArgument);
  return *whole;
}

Result<Bytes> Decode<Bytes>::from(Context& context, JSValueConst value) {
  if (!context.isArrayBuffer(value)) return std::unexpected(internal::mismatch(context, "an ArrayBuffer", value));
  size_t size = 0;
  const uint8_t* data = JS_GetArrayBuffer(context.raw(), &size, value);
  // A null pointer with a pending exception is a failure; one without an exception is read as no
  // bytes.
  if (data == nullptr && size == 0 && JS_HasException(context.raw())) return fail(context.takeException());
  if (data == nullptr) return Bytes();
  return Bytes(data, data + size);
}

Result<TimePoint> Decode<TimePoint>::from(Context& context, JSValueConst value) {
  if (!context.isDate(value)) return std::unexpected(internal::mismatch(context, "a Date", value));
  ASSIGN_OR_RETURN(double ms, numberOf(context, value));
  std::optional<TimePoint> t = timeOf(ms);
  // NaN, the time of an invalid Date, is refused here, unlike in plain data.
  if (!t) return fail(std::isnan(ms) ? "invalid date" : "date out of range", Kind::InvalidArgument);
  return *t;
}

Result<HostValue> Decode<HostValue>::from(Context& context, JSValueConst value) {
  // A fresh PlainData per call, so no path or place carries over.
  return PlainData(context).top(value);
}

Result<HostMap> Decode<HostMap>::from(Context& context, JSValueConst value) {
  ASSIGN_OR_RETURN(HostValue v, PlainData(context).top(value));
  // The value must be an object at the top: an array fails with "expected an object, got array".
  if (HostMap* map = v.as<HostMap>()) return std::move(*map);
  return std::unexpected(internal::mismatch(context, "an object", value));
}

Result<HostList> Decode<HostList>::from(Context& context, JSValueConst value) {
  ASSIGN_OR_RETURN(HostValue v, PlainData(context).top(value));
  if (HostList* list = v.as<HostList>()) return std::move(*list);
  return std::unexpected(internal::mismatch(context, "an array", value));
}

}  // namespace rix::sync::worker::engine
