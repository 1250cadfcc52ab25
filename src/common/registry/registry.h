// Path-addressed registry access. Every operation takes registry paths
// (path.h) and applies one fixed rule across them: reads take the first path
// that yields a value, skipping paths the user may not read; writes go to
// every path the user may write. Stateless; any thread may call.
//
// Not found is never an error of the reads (an empty optional, map or
// list); access denied is never an error of Get, nor of Put unless every
// path was denied.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"
#include "common/registry/path.h"
#include "common/registry/value.h"

namespace rix::common::registry {

// The value of the first path, in order, that names a key (its tree) or a
// readable value; empty when none does.
[[nodiscard]] Result<std::optional<Value>> Get(std::span<const std::string> paths);
// Get, converted to a boolean: integers are true when non-zero; text is
// trimmed and lower-cased: "", "0", "f", "false" are false, "1", "t",
// "true" true, and a decimal integer true when non-zero.
[[nodiscard]] Result<std::optional<bool>> GetBool(std::span<const std::string> paths);
// The key's own values by name ("(Default)" for the unnamed one); empty
// when the key does not exist.
[[nodiscard]] Result<ValueMap> GetAll(std::string_view keyPath);
// Names of the key's direct sub-keys; empty when the key does not exist.
[[nodiscard]] Result<std::vector<std::string>> GetSubKeys(std::string_view keyPath);
// Writes the value to every value path, creating missing keys: booleans and
// integers up to 0xFFFFFFFF as REG_DWORD, larger ones as REG_QWORD, bytes
// as REG_BINARY, lists as REG_MULTI_SZ, text as REG_SZ.
[[nodiscard]] Status Put(const Input& value, std::span<const std::string> paths);
// Put of REG_DWORD 1 or 0.
[[nodiscard]] Status PutBool(bool value, std::span<const std::string> paths);

}  // namespace rix::common::registry
