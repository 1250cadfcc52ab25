/*
 * Converts registry values into host values for scripts: script names for type numbers, data as
 * strings, numbers, byte buffers or string lists, and placeholders for values that could not be
 * read. The functions share no state; scriptTypeName reads the same table the module exports.
 */
#include "worker/module/registry/values.h"

#include <fmt/format.h>

#include "common/text/utf16.h"

namespace rix::sync::worker::module {

namespace regtype = platform::regtype;
using engine::Bytes;
using engine::HostList;
using engine::HostValue;

std::string_view scriptTypeName(std::uint32_t type) {
  for (const ScriptRegistryType& known : kScriptRegistryTypes) {
    if (known.type == type) return known.name;
  }
  return kUnknownType;
}

std::optional<std::vector<std::string>> decodeUtf16MultiSz(std::span<const std::uint8_t> bytes) {
  // For example, bytes 61 00 00 00 00 00 give units 'a', NUL, NUL, which yields ["a"]. Bytes 00 00
  // 00 00 end at an empty first item, so the list is empty and the result is none.
  if (bytes.size() < 4 || bytes.size() % 2 != 0) return std::nullopt;
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    // Builds each unit from two bytes, low byte first.
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  if (units.back() != u'\0') return std::nullopt;
  std::vector<std::string> items;
  size_t start = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] != u'\0') continue;
    if (i == start) break;  // an empty item ends the list
    items.push_back(common::text::fromUtf16(std::u16string_view(units).substr(start, i - start)));
    start = i + 1;
  }
  if (items.empty()) return std::nullopt;
  return items;
}

Result<HostValue> scriptValue(const platform::RegistryValue& value) {
  switch (value.type) {
    case regtype::kSz:
    case regtype::kExpandSz:
      return HostValue(platform::decodeString(value.data));
    case regtype::kBinary:
      return HostValue(Bytes(value.data));
    case regtype::kMultiSz:
      return HostValue(platform::decodeMultiString(value.data));
    case regtype::kDword:
    case regtype::kQword: {
      std::optional<std::uint64_t> n = platform::decodeInteger(value);
      if (!n) {
        return common::errors::failf("invalid {} data of {} bytes", platform::registryTypeName(value.type),
                                     value.data.size());
      }
      // A DWORD stays unsigned. A QWORD is reinterpreted as signed, so 0xFFFFFFFFFFFFFFFF reaches
      // the script as -1.
      if (value.type == regtype::kDword) return HostValue(static_cast<std::uint32_t>(*n));
      return HostValue(static_cast<std::int64_t>(*n));
    }
    default:
      return common::errors::failf("unsupported registry type number {}", value.type);
  }
}

HostValue emptyScriptValue(std::uint32_t type) {
  switch (type) {
    case regtype::kBinary: return HostValue(Bytes());
    case regtype::kMultiSz: return HostValue(HostList());
    case regtype::kDword:
    case regtype::kQword: return HostValue(0);
    // SZ, EXPAND_SZ and every type without a case here get an empty string.
    default: return HostValue(std::string());
  }
}

}  // namespace rix::sync::worker::module
