/*
 * Converts between the command-line text of rixreg and registry values. Type names are matched
 * only against a fixed list of writable types, while an unknown type number prints as hex.
 * parseData reads data by type: strings pass through, multi-strings are split on the two
 * characters backslash and zero, DWORD and QWORD accept decimal or 0x hex, and every other type is
 * hex bytes. formatData writes the same forms back, printing integers as 0x hex.
 */
#include "data.h"

#include <charconv>
#include <vector>

#include "common/errors/format.h"
#include "common/text/text.h"

namespace rix::tools::rixreg {
namespace {

namespace regtype = platform::regtype;
using common::errors::fail;
using common::errors::quote;

// Only these types can be named. typeFromName returns nothing for any other registry type, even
// one that registryTypeName knows.
constexpr std::uint32_t kWritableTypes[] = {regtype::kNone,    regtype::kSz,    regtype::kExpandSz, regtype::kBinary,
                                            regtype::kDword,   regtype::kMultiSz, regtype::kQword};

// For example, "0x1F" gives 31 and "42" gives 42. "12a", a sign, or a value too large for 64 bits
// gives nullopt, because from_chars must consume every character without overflow.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t n = 0;
  // This check comes after the prefix is stripped, so a bare "0x" is refused as well as empty
  // text.
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

Result<std::vector<std::uint8_t>> parseHex(std::string_view text) {
  // Digits are read in pairs: "0a1f" gives the bytes 0x0A and 0x1F, "0a1" is refused for its odd
  // length, and empty text gives no bytes.
  if (text.size() % 2 != 0) return fail(fmt::format("hex data {} has an odd number of digits", quote(text)));
  std::vector<std::uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t b = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
    if (ec != std::errc() || end != text.data() + i + 2) {
      return fail(fmt::format("hex data {} holds something other than hex digits", quote(text)));
    }
    bytes.push_back(b);
  }
  return bytes;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::uint8_t b : bytes) out += fmt::format("{:02X}", b);
  return out;
}

}  // namespace

std::optional<std::uint32_t> typeFromName(std::string_view name) {
  // The input is upper-cased before each comparison, and the first writable type whose name
  // matches wins.
  std::string upper = common::text::toUpper(name);
  for (std::uint32_t type : kWritableTypes) {
    if (platform::registryTypeName(type) == upper) return type;
  }
  return std::nullopt;
}

std::string typeToName(std::uint32_t type) {
  std::string_view name = platform::registryTypeName(type);
  // A type number with no known name prints as hex, for example 26 as "0x1a".
  return name.empty() ? fmt::format("0x{:x}", type) : std::string(name);
}

Result<platform::RegistryValue> parseData(std::uint32_t type, std::string_view data) {
  switch (type) {
    case regtype::kSz:
    case regtype::kExpandSz:
      return platform::stringValue(data, type);
    case regtype::kMultiSz: {
      std::vector<std::string> items;
      // For example, the text a\0b gives the items a and b. Empty data gives an empty list rather
      // than one empty string.
      if (!data.empty()) items = common::text::split(data, "\\0");
      return platform::multiStringValue(items);
    }
    case regtype::kDword:
    case regtype::kQword: {
      // Empty data means 0. A DWORD over 0xFFFFFFFF is refused here, while a QWORD is bounded only
      // by the 64-bit overflow check in parseNumber.
      std::optional<std::uint64_t> n = parseNumber(data.empty() ? "0" : data);
      bool dword = type == regtype::kDword;
      if (!n || (dword && *n > 0xFFFFFFFFu)) {
        return fail(fmt::format("{} data {} must be a decimal number or 0x and hex digits, at most {}",
                                typeToName(type), quote(data), dword ? "0xFFFFFFFF" : "0xFFFFFFFFFFFFFFFF"));
      }
      return dword ? platform::dwordValue(static_cast<std::uint32_t>(*n)) : platform::qwordValue(*n);
    }
    default: {
      // This branch covers kNone, kBinary and any type number outside the named cases, all taken
      // as raw hex bytes.
      ASSIGN_OR_RETURN(std::vector<std::uint8_t> bytes, parseHex(data));
      return platform::RegistryValue{type, std::move(bytes)};
    }
  }
}

std::string formatData(const platform::RegistryValue& value) {
  switch (value.type) {
    case regtype::kSz:
    case regtype::kExpandSz:
      return platform::decodeString(value.data);
    case regtype::kMultiSz:
      return common::text::join(platform::decodeMultiString(value.data), "\\0");
    case regtype::kDword:
    case regtype::kQword:
      // When decodeInteger yields nothing, the raw bytes are shown as hex instead.
      if (auto n = platform::decodeInteger(value)) return fmt::format("0x{:x}", *n);
      return hex(value.data);
    default:
      return hex(value.data);
  }
}

}  // namespace rix::tools::rixreg
