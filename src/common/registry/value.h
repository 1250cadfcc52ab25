// The shapes of registry data as the rest of the tool sees them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rix::common::registry {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

struct Value;
// Value name to value: what GetAll returns, and the "values" entry of a
// key tree. A whole key maps "values" (when it has any) and the name of
// every readable sub-key to that sub-key's tree.
using ValueMap = std::map<std::string, Value, std::less<>>;
using KeyTree = ValueMap;

// What a read gives, by registry type: REG_MULTI_SZ a list of text, REG_SZ
// and REG_EXPAND_SZ text (not expanded), REG_DWORD and REG_QWORD an
// unsigned integer, REG_BINARY bytes, a whole key its tree.
struct Value : std::variant<Strings, std::string, std::uint64_t, Bytes, KeyTree> {
  using variant::variant;
};

// What Put takes. Only some shapes have a registry type; the others are
// refused with "registry: unsupported value type %T".
using Input = std::variant<bool, std::int8_t, std::int16_t, std::int32_t, std::int64_t, std::uint8_t,
                           std::uint16_t, std::uint32_t, std::uint64_t, float, double, Bytes, Strings,
                           std::string, KeyTree>;

// The type's name in messages (the "%T" verb): "string", "[]uint8", ...
std::string_view typeName(const Value& value);
std::string_view typeName(const Input& value);

}  // namespace rix::common::registry
