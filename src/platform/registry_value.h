// Registry values as the registry keeps them: a type number and the raw
// bytes, with the encodings Windows uses (UTF-16LE strings with their
// terminators, little-endian integers).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rix::platform {

// Registry type numbers. A value may carry any other number as well.
namespace regtype {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kSz = 1;
inline constexpr std::uint32_t kExpandSz = 2;
inline constexpr std::uint32_t kBinary = 3;
inline constexpr std::uint32_t kDword = 4;
inline constexpr std::uint32_t kDwordBigEndian = 5;
inline constexpr std::uint32_t kLink = 6;
inline constexpr std::uint32_t kMultiSz = 7;
inline constexpr std::uint32_t kResourceList = 8;
inline constexpr std::uint32_t kFullResourceDescriptor = 9;
inline constexpr std::uint32_t kResourceRequirementsList = 10;
inline constexpr std::uint32_t kQword = 11;
}  // namespace regtype

struct RegistryValue {
  std::uint32_t type = regtype::kNone;
  std::vector<std::uint8_t> data;

  bool operator==(const RegistryValue&) const = default;
};

struct NamedRegistryValue {
  std::string name;  // empty for the default value
  RegistryValue value;
};

// "REG_SZ", "REG_DWORD", ...; empty for a number without a name.
std::string_view registryTypeName(std::uint32_t type);

// Encoders. Text is UTF-8; invalid bytes become U+FFFD. A NUL inside a
// text is encoded as it stands, so callers that must not truncate refuse it.
RegistryValue stringValue(std::string_view text, std::uint32_t type = regtype::kSz);
RegistryValue multiStringValue(std::span<const std::string> items);
RegistryValue dwordValue(std::uint32_t v);
RegistryValue qwordValue(std::uint64_t v);
RegistryValue binaryValue(std::span<const std::uint8_t> bytes);

// Decoders of the raw bytes, whatever the type says.
// Text up to the first NUL unit (an odd last byte is ignored).
std::string decodeString(std::span<const std::uint8_t> data);
// The NUL-separated items; the terminating empty item and the list's final
// NUL are not items, and an unterminated last item still counts.
std::vector<std::string> decodeMultiString(std::span<const std::uint8_t> data);
// A REG_DWORD of exactly 4 bytes or a REG_QWORD of exactly 8.
std::optional<std::uint64_t> decodeInteger(const RegistryValue& value);

}  // namespace rix::platform
