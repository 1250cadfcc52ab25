/*
 * Checks how registry values are held as bytes: strings and multi-strings as UTF-16LE with NUL
 * terminators, and integers as little-endian bytes of exactly their type's width. It also checks
 * that the decoders accept data that lacks terminators or has an odd length, and that a wrong
 * width gives no number. units() builds the expected UTF-16LE bytes from ASCII, so each
 * expectation is written as text.
 */
#include "platform/registry_value.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace rix::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// UTF-16LE bytes of ASCII text, NULs included.
Bytes units(std::string_view ascii) {
  // Each ASCII character becomes its byte followed by a zero high byte; for example "a\0" gives
  // 'a', 0, 0, 0.
  Bytes out;
  for (char c : ascii) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

TEST(RegistryValue, StringsAreUtf16WithTerminators) {
  EXPECT_EQ(stringValue("ab").data, units(std::string("ab\0", 3)));
  EXPECT_EQ(stringValue("x", regtype::kExpandSz).type, regtype::kExpandSz);
  // Each item ends in a NUL and one more NUL ends the list, so {"a","b"} is a NUL b NUL NUL, and
  // an empty list is that last NUL alone.
  EXPECT_EQ(multiStringValue(std::vector<std::string>{"a", "b"}).data, units(std::string("a\0b\0\0", 5)));
  EXPECT_EQ(multiStringValue(std::vector<std::string>{}).data, units(std::string("\0", 1)));
}

TEST(RegistryValue, DecodingToleratesWhatOtherWritersStore) {
  EXPECT_EQ(decodeString(units(std::string("ab\0cd", 5))), "ab");  // up to the first NUL
  EXPECT_EQ(decodeString(units("ab")), "ab");                       // no terminator
  // The bytes {'a', 0, 'b'} hold one whole unit and a lone byte, which is dropped.
  EXPECT_EQ(decodeString(Bytes{'a', 0, 'b'}), "a");                 // odd last byte
  EXPECT_EQ(decodeString(Bytes{}), "");

  struct Case {
    std::string data;
    std::vector<std::string> want;
  } cases[] = {
      {std::string("a\0b\0\0", 5), {"a", "b"}},
      {std::string("a\0\0b\0\0", 6), {"a", "", "b"}},
      {std::string("a\0b", 3), {"a", "b"}},  // unterminated last item
      {std::string("\0\0", 2), {""}},
      {std::string("\0", 1), {}},
      {"", {}},
  };
  // A lone NUL gives no items, but two NULs give one empty item, and an empty item inside a list
  // is kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.data));
    EXPECT_EQ(decodeMultiString(units(c.data)), c.want);
  }
  for (const auto& items : {std::vector<std::string>{"x", "", "y"}, std::vector<std::string>{""},
                            std::vector<std::string>{}}) {
    // Encoding then decoding returns the same items; {""} encodes as two NULs, so it stays apart
    // from the empty list.
    EXPECT_EQ(decodeMultiString(multiStringValue(items).data), items);
  }
}

TEST(RegistryValue, IntegersAreLittleEndianOfTheirExactWidth) {
  EXPECT_EQ(qwordValue(0x0102030405060708).data, (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(decodeInteger(dwordValue(0xDEADBEEF)), 0xDEADBEEF);
  EXPECT_EQ(decodeInteger(qwordValue(~0ull)), ~0ull);
  // The data must be exactly 4 bytes for a dword and 8 for a qword, and other types never decode
  // as integers.
  EXPECT_EQ(decodeInteger(RegistryValue{regtype::kDword, {1, 2, 3, 4, 5, 6, 7, 8}}), std::nullopt);
  EXPECT_EQ(decodeInteger(RegistryValue{regtype::kQword, {1, 2, 3, 4}}), std::nullopt);
  EXPECT_EQ(decodeInteger(RegistryValue{regtype::kBinary, {1, 2, 3, 4}}), std::nullopt);
  EXPECT_EQ(registryTypeName(regtype::kQword), "REG_QWORD");
  // A type number with no known name gives an empty string.
  EXPECT_EQ(registryTypeName(0x1234), "");
}

}  // namespace
}  // namespace rix::platform
