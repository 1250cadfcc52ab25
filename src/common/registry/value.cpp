/*
 * Gives each shape that a registry value or Put input can take a printable type name for error
 * messages. nameOf maps a type to its name at compile time, and both typeName overloads visit the
 * variant and ask nameOf for the type of the alternative it holds.
 */
#include "common/registry/value.h"

namespace rix::common::registry {
namespace {

// The final branch is reached only by KeyTree, the one alternative of Value or Input not listed
// above.
template <typename T>
constexpr std::string_view nameOf() {
  if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "int8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "int16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "int32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "int64";
  else if constexpr (std::is_same_v<T, std::uint8_t>) return "uint8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "uint16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "uint32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "uint64";
  else if constexpr (std::is_same_v<T, float>) return "float32";
  else if constexpr (std::is_same_v<T, double>) return "float64";
  else if constexpr (std::is_same_v<T, Bytes>) return "[]uint8";
  else if constexpr (std::is_same_v<T, Strings>) return "[]string";
  else if constexpr (std::is_same_v<T, std::string>) return "string";
  else return "map[string]interface {}";
}

}  // namespace

std::string_view typeName(const Value& value) {
  return std::visit([](const auto& v) { return nameOf<std::decay_t<decltype(v)>>(); }, value);
}

std::string_view typeName(const Input& value) {
  return std::visit([](const auto& v) { return nameOf<std::decay_t<decltype(v)>>(); }, value);
}

}  // namespace rix::common::registry
