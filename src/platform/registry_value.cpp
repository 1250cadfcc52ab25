/*
 * Builds registry values as raw bytes and reads them back. The encoders turn UTF-8 text, string
 * lists and integers into UTF-16LE or little-endian byte vectors tagged with a type number. The
 * decoders read bytes without looking at the type, except decodeInteger. appendUnits and unitsOf
 * are a matched pair, writing and reading each UTF-16 unit low byte first.
 */
#include "platform/registry_value.h"

#include "common/text/utf16.h"

namespace rix::platform {
namespace {

// Low byte first: unit 0x00E9 becomes the bytes E9 00.
void appendUnits(std::vector<std::uint8_t>& out, std::u16string_view units) {
  for (char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
}

std::u16string unitsOf(std::span<const std::uint8_t> data) {
  // Integer division drops an odd last byte, so 5 bytes give 2 units.
  std::u16string units(data.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  return units;
}

template <typename T>
RegistryValue littleEndian(std::uint32_t type, T v) {
  RegistryValue out{type, {}};
  // Byte i holds bits 8i to 8i+7, so dwordValue(0x12345678) gives 78 56 34 12.
  for (size_t i = 0; i < sizeof(T); ++i) out.data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

}  // namespace

std::string_view registryTypeName(std::uint32_t type) {
  static constexpr std::string_view kNames[] = {
      "REG_NONE",          "REG_SZ",        "REG_EXPAND_SZ",
      "REG_BINARY",        "REG_DWORD",     "REG_DWORD_BIG_ENDIAN",
      "REG_LINK",          "REG_MULTI_SZ",  "REG_RESOURCE_LIST",
      "REG_FULL_RESOURCE_DESCRIPTOR", "REG_RESOURCE_REQUIREMENTS_LIST", "REG_QWORD",
  };
  // The table's order must match the regtype numbers. Numbers past 11 have no name and give an
  // empty view.
  return type < std::size(kNames) ? kNames[type] : std::string_view();
}

RegistryValue stringValue(std::string_view text, std::uint32_t type) {
  RegistryValue out{type, {}};
  std::u16string units = common::text::toUtf16(text);
  // The terminating NUL is part of the data, so "ab" takes 6 bytes.
  units.push_back(u'\0');
  appendUnits(out.data, units);
  return out;
}

RegistryValue multiStringValue(std::span<const std::string> items) {
  RegistryValue out{regtype::kMultiSz, {}};
  std::u16string units;
  for (const auto& item : items) {
    units += common::text::toUtf16(item);
    units.push_back(u'\0');
  }
  // A second NUL ends the list: {"a","b"} gives the units a 0 b 0 0, and an empty list gives one
  // NUL.
  units.push_back(u'\0');
  appendUnits(out.data, units);
  return out;
}

RegistryValue dwordValue(std::uint32_t v) { return littleEndian(regtype::kDword, v); }
RegistryValue qwordValue(std::uint64_t v) { return littleEndian(regtype::kQword, v); }

RegistryValue binaryValue(std::span<const std::uint8_t> bytes) {
  return RegistryValue{regtype::kBinary, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

std::string decodeString(std::span<const std::uint8_t> data) {
  std::u16string units = unitsOf(data);
  // Data with no NUL decodes whole.
  size_t end = units.find(u'\0');
  if (end != std::u16string::npos) units.resize(end);
  return common::text::fromUtf16(units);
}

std::vector<std::string> decodeMultiString(std::span<const std::uint8_t> data) {
  std::u16string units = unitsOf(data);
  if (!units.empty() && units.back() == u'\0') units.pop_back();  // the list's terminator
  std::vector<std::string> items;
  size_t from = 0;
  // For a 0 b 0, left after the list NUL is dropped, the items are a and b; the loop ends once
  // from passes the size. Back-to-back NULs in the middle give an empty item.
  while (from < units.size()) {
    size_t end = units.find(u'\0', from);
    if (end == std::u16string::npos) end = units.size();
    items.push_back(common::text::fromUtf16(std::u16string_view(units).substr(from, end - from)));
    from = end + 1;
  }
  return items;
}

std::optional<std::uint64_t> decodeInteger(const RegistryValue& value) {
  // Other types, and a REG_DWORD of 3 or 5 bytes, give nullopt. REG_DWORD_BIG_ENDIAN is never read
  // here.
  size_t width = value.type == regtype::kDword ? 4 : value.type == regtype::kQword ? 8 : 0;
  if (width == 0 || value.data.size() != width) return std::nullopt;
  std::uint64_t v = 0;
  // Reverses littleEndian: the bytes 78 56 34 12 give 0x12345678.
  for (size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(value.data[i]) << (8 * i);
  return v;
}

}  // namespace rix::platform
