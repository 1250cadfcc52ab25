// Engine values as host values: the mirror of Context::toValue, used to
// read the arguments of host functions.
//
//   std::string      a string
//   bool             a boolean
//   double           a number
//   std::int64_t     a number with a whole value in the 64-bit range
//   Bytes            an ArrayBuffer (its bytes copied)
//   TimePoint        a Date holding a valid time
//   std::vector<T>   an array, each element as T
//   std::map<std::string, T, std::less<>>
//                    an object, each own enumerable string-keyed property as T
//   std::optional<T> undefined or null as empty, anything else as T
//   HostValue        any plain data (below); HostMap and HostList are the
//                    same with an object or an array required at the top
//
// No conversion is made: a value of another shape fails with
// Kind::InvalidArgument ("expected a string, got number"), and an element
// or property that fails names its place ("[2]: ...", "name: ...").
//
// Plain data is what has a host form: null, booleans, numbers (whole ones
// in the 64-bit range as integers), strings, Dates (an invalid one as
// null), ArrayBuffers, arrays and objects with their own enumerable
// string-keyed properties. Properties whose value is undefined, a function
// or a symbol are left out, and such array elements become null. A BigInt
// anywhere, a top-level value without a host form, a structure that
// contains itself or nests deeper than kMaxPlainDataDepth fails. Reading
// runs the script's getters and Proxy traps; what they throw is the error.
#pragma once

#include <quickjs.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/errors/errors.h"
#include "worker/engine/args.h"
#include "worker/engine/host_value.h"
#include "worker/engine/value.h"

namespace rix::sync::worker::engine {

class Context;

inline constexpr int kMaxPlainDataDepth = 1000;

template <typename T>
[[nodiscard]] Result<T> fromValue(Context& context, JSValueConst value) {
  return Decode<T>::from(context, value);
}

namespace internal {
// "expected <what>, got <the value's type>", as Kind::InvalidArgument.
Error mismatch(Context& context, std::string_view what, JSValueConst value);
// `cause` named by its place in a container.
Error at(std::string_view place, Error cause);
// The length of an array (none: not an array).
[[nodiscard]] Result<std::optional<uint32_t>> arrayLength(Context& context, JSValueConst value);
[[nodiscard]] Result<Value> element(Context& context, JSValueConst array, uint32_t index);
// Own enumerable string-keyed properties with their values, in the
// engine's order (none: not a plain object, i.e. a primitive, an array or
// a function).
[[nodiscard]] Result<std::optional<std::vector<std::pair<std::string, Value>>>> properties(Context& context,
                                                                                            JSValueConst value);
}  // namespace internal

template <>
struct Decode<std::string> {
  [[nodiscard]] static Result<std::string> from(Context& context, JSValueConst value);
};
template <>
struct Decode<bool> {
  [[nodiscard]] static Result<bool> from(Context& context, JSValueConst value);
};
template <>
struct Decode<double> {
  [[nodiscard]] static Result<double> from(Context& context, JSValueConst value);
};
template <>
struct Decode<std::int64_t> {
  [[nodiscard]] static Result<std::int64_t> from(Context& context, JSValueConst value);
};
template <>
struct Decode<Bytes> {
  [[nodiscard]] static Result<Bytes> from(Context& context, JSValueConst value);
};
template <>
struct Decode<TimePoint> {
  [[nodiscard]] static Result<TimePoint> from(Context& context, JSValueConst value);
};
template <>
struct Decode<HostValue> {
  [[nodiscard]] static Result<HostValue> from(Context& context, JSValueConst value);
};
template <>
struct Decode<HostMap> {
  [[nodiscard]] static Result<HostMap> from(Context& context, JSValueConst value);
};
template <>
struct Decode<HostList> {
  [[nodiscard]] static Result<HostList> from(Context& context, JSValueConst value);
};

template <typename T>
struct Decode<std::optional<T>> {
  [[nodiscard]] static Result<std::optional<T>> from(Context& context, JSValueConst value) {
    if (JS_IsUndefined(value) || JS_IsNull(value)) return std::optional<T>();
    ASSIGN_OR_RETURN(T decoded, Decode<T>::from(context, value));
    return std::optional<T>(std::move(decoded));
  }
};

template <typename T>
struct Decode<std::vector<T>> {
  [[nodiscard]] static Result<std::vector<T>> from(Context& context, JSValueConst value) {
    ASSIGN_OR_RETURN(std::optional<uint32_t> length, internal::arrayLength(context, value));
    if (!length) return std::unexpected(internal::mismatch(context, "an array", value));
    std::vector<T> out;
    for (uint32_t i = 0; i < *length; ++i) {
      ASSIGN_OR_RETURN(Value item, internal::element(context, value, i));
      Result<T> decoded = Decode<T>::from(context, item.get());
      if (!decoded) return std::unexpected(internal::at("[" + std::to_string(i) + "]", std::move(decoded).error()));
      out.push_back(std::move(*decoded));
    }
    return out;
  }
};

template <typename T>
struct Decode<std::map<std::string, T, std::less<>>> {
  [[nodiscard]] static Result<std::map<std::string, T, std::less<>>> from(Context& context, JSValueConst value) {
    ASSIGN_OR_RETURN(auto entries, internal::properties(context, value));
    if (!entries) return std::unexpected(internal::mismatch(context, "an object", value));
    std::map<std::string, T, std::less<>> out;
    for (auto& [key, item] : *entries) {
      Result<T> decoded = Decode<T>::from(context, item.get());
      if (!decoded) return std::unexpected(internal::at(key, std::move(decoded).error()));
      out.insert_or_assign(std::move(key), std::move(*decoded));
    }
    return out;
  }
};

namespace internal {
template <typename T>
inline constexpr bool kOptional = false;
template <typename T>
inline constexpr bool kOptional<std::optional<T>> = true;
}  // namespace internal

template <typename T>
Result<T> Args::get(size_t i) const {
  if (!has(i)) {
    if constexpr (internal::kOptional<T>) return T();
    else return common::errors::fail("missing argument", common::errors::Kind::InvalidArgument);
  }
  return Decode<T>::from(*context_, argv_[i]);
}

}  // namespace rix::sync::worker::engine
