// Host results as the values of host function calls, in the two ways a
// host function reports a failure to scripts:
//
//   adapt                a failure stays the call's error: the call throws
//                        it as an Error (an asynchronous call rejects with it)
//   adaptReturningError  a failure becomes an Error object that is the
//                        call's value, for the script to test
//
// Either Error is made by Context::newError, so it carries the error's kind
// and code. A success becomes the call's value: a Value as it is, void as
// undefined, an empty optional as null, anything else through HostValue.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "common/errors/errors.h"
#include "worker/engine/decode.h"
#include "worker/engine/engine.h"
#include "worker/engine/host_value.h"
#include "worker/engine/value.h"

namespace rix::sync::worker::engine {

namespace internal {
template <typename T>
[[nodiscard]] Result<Value> callValue(Context& context, T&& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, Value>) {
    return std::forward<T>(value);
  } else if constexpr (kOptional<U>) {
    if (!value) return context.null();
    return callValue(context, std::move(*value));
  } else {
    return context.toValue(HostValue(std::forward<T>(value)));
  }
}
}  // namespace internal

template <typename T>
[[nodiscard]] Result<Value> adapt(Context& context, Result<T> result) {
  if (!result) return std::unexpected(std::move(result).error());
  if constexpr (std::is_void_v<T>) {
    return context.undefined();
  } else {
    return internal::callValue(context, std::move(*result));
  }
}

template <typename T>
[[nodiscard]] Result<Value> adaptReturningError(Context& context, Result<T> result) {
  if (!result) return context.newError(result.error());
  return adapt(context, std::move(result));
}

}  // namespace rix::sync::worker::engine
