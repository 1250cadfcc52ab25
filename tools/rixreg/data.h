// Value data as rixreg reads it from the command line and prints it, in the
// forms Windows' reg tool uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/errors/errors.h"
#include "platform/registry_value.h"

namespace rix::tools::rixreg {

// The type named by /t ("REG_SZ", ...; any case); nullopt for other names.
std::optional<std::uint32_t> typeFromName(std::string_view name);
// "REG_SZ", ..., or the number in hex for a type without a name.
std::string typeToName(std::uint32_t type);

// /d DATA for a type: text as is; REG_MULTI_SZ items separated by the two
// characters \0; REG_DWORD and REG_QWORD decimal or 0x hex; REG_BINARY and
// REG_NONE hex digits, two per byte.
[[nodiscard]] Result<platform::RegistryValue> parseData(std::uint32_t type, std::string_view data);
// The data column of a query: the inverse of parseData.
std::string formatData(const platform::RegistryValue& value);

}  // namespace rix::tools::rixreg
