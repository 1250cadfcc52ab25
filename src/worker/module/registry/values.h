// Registry values as worker scripts see them: types by name ("SZ",
// "DWORD", ...) and data as strings, numbers, ArrayBuffers and arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"
#include "platform/registry_value.h"
#include "worker/engine/host_value.h"

namespace rix::sync::worker::module {

// The types scripts can name, in the order the module exports them.
struct ScriptRegistryType {
  std::string_view name;
  std::uint32_t type;
};
inline constexpr ScriptRegistryType kScriptRegistryTypes[] = {
    {"SZ", platform::regtype::kSz},       {"EXPAND_SZ", platform::regtype::kExpandSz},
    {"DWORD", platform::regtype::kDword}, {"QWORD", platform::regtype::kQword},
    {"BINARY", platform::regtype::kBinary}, {"MULTI_SZ", platform::regtype::kMultiSz},
};
inline constexpr std::string_view kUnknownType = "UNKNOWN";

// The script's name of a registry type; kUnknownType for the others.
std::string_view scriptTypeName(std::uint32_t type);

// Raw bytes read as a string list: an even count of at least 4 bytes of
// UTF-16LE ending in a NUL unit, split at NULs; the first empty item ends the
// list, which must hold at least one string. Unpaired surrogates become
// U+FFFD. None when the bytes are no such list.
std::optional<std::vector<std::string>> decodeUtf16MultiSz(std::span<const std::uint8_t> bytes);

// The script value of a value whose type has a script name: a string, a
// number (a QWORD as a signed 64-bit number), an ArrayBuffer or an array of
// strings. Fails for an integer whose data has the wrong width.
[[nodiscard]] Result<engine::HostValue> scriptValue(const platform::RegistryValue& value);

// What stands in for a value of `type` that could not be read: an empty
// string, zero, an empty ArrayBuffer or an empty array.
engine::HostValue emptyScriptValue(std::uint32_t type);

}  // namespace rix::sync::worker::module
