// registry.set: typed writes, with the type taken from the value when the
// script names none.
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "common/text/text.h"
#include "platform/registry_store.h"
#include "worker/module/registry/path.h"
#include "worker/module/registry/registry.h"

namespace rix::sync::worker::module {
namespace {

namespace regtype = platform::regtype;
using common::errors::fail;
using common::errors::Kind;
using engine::Args;
using engine::Bytes;
using engine::Context;
using engine::Value;
using platform::RegistryKey;
using platform::RegistryStore;
using platform::RegistryValue;

// Numbers become 64-bit integers with the fraction dropped; beyond the range
// they saturate and NaN is 0, so every number has one defined integer.
std::int64_t toInt64(double n) {
  // 2^63 is exact as a double, while INT64_MAX is not, so the upper bound uses >=. For example,
  // 3.9 gives 3, -3.9 gives -3, 1e20 gives INT64_MAX, and -2^63 itself converts exactly.
  constexpr double kEnd = 9223372036854775808.0;  // 2^63
  if (std::isnan(n)) return 0;
  if (n >= kEnd) return std::numeric_limits<std::int64_t>::max();
  if (n < -kEnd) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(n);
}

Result<bool> isArray(Context& context, JSValueConst value) {
  // A negative result means the engine raised an exception, which is taken and returned as the
  // failure.
  const int array = JS_IsArray(context.raw(), value);
  if (array < 0) return fail(context.takeException());
  return array == 1;
}

Result<Value> element(Context& context, JSValueConst array, uint32_t index) {
  Value item(context.raw(), JS_GetPropertyUint32(context.raw(), array, index));
  // A throwing getter on the element arrives here as an exception value.
  if (JS_IsException(item.get())) return fail(context.takeException());
  return item;
}

// The elements of an array, or none as soon as one is not a string.
Result<std::optional<std::vector<std::string>>> stringElements(Context& context, JSValueConst array) {
  // The length is read as a double and cut to uint32_t, so a length of 3 reads indices 0, 1 and 2.
  ASSIGN_OR_RETURN(Value lengthValue, context.getProperty(array, "length"));
  ASSIGN_OR_RETURN(double length, engine::fromValue<double>(context, lengthValue.get()));
  std::vector<std::string> items;
  for (uint32_t i = 0; i < static_cast<uint32_t>(length); ++i) {
    ASSIGN_OR_RETURN(Value item, element(context, array, i));
    // Stops at the first element that is not a primitive string, so a String object also yields
    // none, and no later element is read.
    if (!JS_IsString(item.get())) return std::nullopt;
    ASSIGN_OR_RETURN(std::string text, context.toString(item.get()));
    items.push_back(std::move(text));
  }
  return items;
}

// Checks run in this order: string, number, array, ArrayBuffer. Any number is therefore a DWORD,
// so encode keeps only its low 32 bits.
Result<std::string> detectType(Context& context, JSValueConst value) {
  if (JS_IsString(value)) return std::string("SZ");
  if (JS_IsNumber(value)) return std::string("DWORD");
  ASSIGN_OR_RETURN(bool array, isArray(context, value));
  if (array) return std::string("MULTI_SZ");
  if (context.isArrayBuffer(value)) return std::string("BINARY");
  return fail("cannot auto-detect type for value, please specify: set(path, name, type, value)",
              Kind::InvalidArgument);
}

// Whether `existing` already holds what writing `value` as `type` would
// store. A value of the wrong kind for the type never matches, so that its
// write reports the mismatch.
Result<bool> holds(Context& context, const RegistryValue& existing, std::string_view type, JSValueConst value) {
  // Either string type on disk matches either requested string type, so writing "SZ" with the same
  // text over an EXPAND_SZ value leaves it EXPAND_SZ.
  if (type == "SZ" || type == "EXPAND_SZ") {
    if (existing.type != regtype::kSz && existing.type != regtype::kExpandSz) return false;
    if (!JS_IsString(value)) return false;
    ASSIGN_OR_RETURN(std::string text, context.toString(value));
    return platform::decodeString(existing.data) == text;
  }
  if (type == "DWORD" || type == "QWORD") {
    const bool dword = type == "DWORD";
    // decodeInteger gives none for data of the wrong width, which counts as a change.
    if (existing.type != (dword ? regtype::kDword : regtype::kQword) || !JS_IsNumber(value)) return false;
    std::optional<std::uint64_t> stored = platform::decodeInteger(existing);
    if (!stored) return false;
    ASSIGN_OR_RETURN(double n, engine::fromValue<double>(context, value));
    const auto wanted = static_cast<std::uint64_t>(toInt64(n));
    // A DWORD compares only the low 32 bits on both sides, the same bits encode would write.
    return dword ? static_cast<std::uint32_t>(*stored) == static_cast<std::uint32_t>(wanted) : *stored == wanted;
  }
  if (type == "BINARY") {
    if (existing.type != regtype::kBinary || !context.isArrayBuffer(value)) return false;
    ASSIGN_OR_RETURN(Bytes bytes, engine::fromValue<Bytes>(context, value));
    return existing.data == bytes;
  }
  if (type == "MULTI_SZ") {
    if (existing.type != regtype::kMultiSz) return false;
    ASSIGN_OR_RETURN(bool array, isArray(context, value));
    if (!array) return false;
    ASSIGN_OR_RETURN(std::optional<std::vector<std::string>> items, stringElements(context, value));
    return items && *items == platform::decodeMultiString(existing.data);
  }
  // An unknown type name never matches, so the write goes on and encode reports the unsupported
  // type.
  return false;
}

// Any failure to look counts as a change: the write then says what is wrong.
bool unchanged(Context& context, const RegistryStore& store, const RegistryKeyPath& path, std::string_view name,
               std::string_view type, JSValueConst value) {
  // Opened with query access only; a missing key fails here and the key is created afterwards by
  // setValue.
  Result<RegistryKey> key = store.openKey(path.hive, path.keyPath, platform::regaccess::kQueryValue);
  if (!key) return false;
  Result<RegistryValue> existing = key->value(name);
  if (!existing) return false;
  // A failure inside holds is dropped here and counts as a change.
  Result<bool> same = holds(context, *existing, type, value);
  return same && *same;
}

// A NUL would end the string early for every reader of the registry.
Result<std::string> textWithoutNul(Context& context, JSValueConst value, std::string_view registryType) {
  // JS strings may hold U+0000, which survives conversion as an embedded NUL byte.
  ASSIGN_OR_RETURN(std::string text, context.toString(value));
  if (text.find('\0') != std::string::npos) {
    return fail(fmt::format("{} string contains a NUL character", registryType), Kind::InvalidArgument);
  }
  return text;
}

Result<RegistryValue> encode(Context& context, std::string_view type, JSValueConst value) {
  if (type == "SZ" || type == "EXPAND_SZ") {
    const bool expand = type == "EXPAND_SZ";
    const std::string_view registryType = expand ? "REG_EXPAND_SZ" : "REG_SZ";
    if (!JS_IsString(value)) return fail(fmt::format("{} requires string", registryType), Kind::InvalidArgument);
    ASSIGN_OR_RETURN(std::string text, textWithoutNul(context, value, registryType));
    return platform::stringValue(text, expand ? regtype::kExpandSz : regtype::kSz);
  }
  if (type == "DWORD" || type == "QWORD") {
    const bool dword = type == "DWORD";
    if (!JS_IsNumber(value)) {
      return fail(dword ? "REG_DWORD requires number" : "REG_QWORD requires number", Kind::InvalidArgument);
    }
    ASSIGN_OR_RETURN(double n, engine::fromValue<double>(context, value));
    // Negative numbers wrap through uint64_t: -1 becomes 0xFFFFFFFFFFFFFFFF as a QWORD and
    // 0xFFFFFFFF as a DWORD.
    const auto wide = static_cast<std::uint64_t>(toInt64(n));
    return dword ? platform::dwordValue(static_cast<std::uint32_t>(wide)) : platform::qwordValue(wide);
  }
  if (type == "BINARY") {
    if (!context.isArrayBuffer(value)) return fail("REG_BINARY requires ArrayBuffer", Kind::InvalidArgument);
    ASSIGN_OR_RETURN(Bytes bytes, engine::fromValue<Bytes>(context, value));
    return platform::binaryValue(bytes);
  }
  if (type == "MULTI_SZ") {
    ASSIGN_OR_RETURN(bool array, isArray(context, value));
    if (!array) return fail("REG_MULTI_SZ requires array of strings", Kind::InvalidArgument);
    // Only primitive strings are accepted; the NUL check follows because stringElements does not
    // look inside the strings.
    ASSIGN_OR_RETURN(std::optional<std::vector<std::string>> items, stringElements(context, value));
    if (!items) return fail("REG_MULTI_SZ array must contain only strings", Kind::InvalidArgument);
    for (const std::string& item : *items) {
      if (item.find('\0') != std::string::npos) {
        return fail("REG_MULTI_SZ string contains a NUL character", Kind::InvalidArgument);
      }
    }
    return platform::multiStringValue(*items);
  }
  return fail(fmt::format("unsupported registry type: {}", type), Kind::InvalidArgument);
}

Status setValue(Context& context, const Args& args) {
  // With 3 arguments the value is args[2] and its type is detected; with 4, args[2] names the type
  // and args[3] is the value.
  if (args.size() != 3 && args.size() != 4) {
    return fail("registry.set requires 3 or 4 arguments: set(path, name, [type], value)", Kind::InvalidArgument);
  }
  ASSIGN_OR_RETURN(std::string path, engine::stringArg(args, 0));
  ASSIGN_OR_RETURN(std::string name, engine::stringArg(args, 1));
  const JSValueConst value = args[args.size() - 1];
  std::string type;
  if (args.size() == 4) {
    ASSIGN_OR_RETURN(std::string named, engine::stringArg(args, 2));
    // Upper-cased so that "dword" and "DWORD" both work; encode and holds compare only upper-case
    // names.
    type = common::text::toUpper(named);
  } else {
    ASSIGN_OR_RETURN(type, detectType(context, value));
  }
  // The path and value name are checked before any registry access, so a malformed name never
  // opens or creates a key.
  ASSIGN_OR_RETURN(RegistryKeyPath key, parseRegistryPath(path));
  TRY(checkValueName(name));

  const RegistryStore store = RegistryStore::current();
  // An identical value skips createKey as well, so a missing set-value right does not fail a write
  // that would change nothing.
  if (unchanged(context, store, key, name, type, value)) return {};
  // The key is made before the value is checked, so a refused value can
  // leave a new empty key behind.
  ASSIGN_OR_RETURN(RegistryKey opened, store.createKey(key.hive, key.keyPath, platform::regaccess::kSetValue));
  ASSIGN_OR_RETURN(RegistryValue data, encode(context, type, value));
  return opened.setValue(name, data);
}

}  // namespace

Result<Value> registrySetValue(Context& context, const Args& args) {
  // A failing Status becomes an Error returned to the script rather than a thrown exception.
  return engine::adaptReturningError(context, setValue(context, args));
}

}  // namespace rix::sync::worker::module
