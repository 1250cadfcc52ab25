/*
 * Tests the CBOR helpers. Items built with the encode functions are decoded and read back through
 * the accessors. Tagged arrays are split into raw items without copying, and byte strings in any
 * length form are decoded inside a writable buffer. Malformed, oversized or too deeply nested
 * input must be refused with a fixed message. Each test passes literal bytes or encoder output
 * straight to one function, then compares the value read back, or the exact error text through the
 * Succeeded and FailedWithMessage matchers, so those strings are part of what the code must keep.
 */
#include "common/cose/cbor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/matchers.h"

namespace rix::common::cose::cbor {
namespace {

using ::rix::testing::FailedWithMessage;
using ::rix::testing::Succeeded;
using ::testing::HasSubstr;

// Read-only view of the string's bytes as CBOR input, made without a copy; the span is valid only
// while s lives and is unchanged.
std::span<const uint8_t> bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
// Writable view over the string's own storage, for decodeByteString, which may rewrite its input;
// any such writes show up in the string itself.
std::span<uint8_t> writable(std::string& s) { return {reinterpret_cast<uint8_t*>(s.data()), s.size()}; }

TEST(Cbor, EncodersAndReadersAgree) {
  // Both ends of the int64 range are included, so encodeInt and asInt must handle the most
  // negative value, whose magnitude has no positive int64 counterpart.
  Bytes encoded = encodeArray({encodeInt(std::numeric_limits<int64_t>::min()), encodeInt(-1), encodeInt(0),
                               encodeInt(std::numeric_limits<int64_t>::max()), encodeBytes(bytes("bin")),
                               encodeText("txt"), encodeMap({{encodeInt(1), encodeInt(-7)}}),
                               encodeTag(61, encodeInt(5))});
  auto item = decode(encoded);
  ASSERT_THAT(item, Succeeded());
  // elements returns the array items in encoded order; eight were encoded, so indices 0 to 7 match
  // the list above one to one.
  auto e = elements(item->get());
  ASSERT_EQ(e.size(), 8u);
  EXPECT_EQ(asInt(e[0]), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(asInt(e[1]), -1);
  EXPECT_EQ(asInt(e[2]), 0);
  EXPECT_EQ(asInt(e[3]), std::numeric_limits<int64_t>::max());
  ASSERT_TRUE(asBytes(e[4]));
  EXPECT_EQ(std::string(asBytes(e[4])->begin(), asBytes(e[4])->end()), "bin");
  EXPECT_EQ(asText(e[5]), "txt");
  // pairs yields key/value entries in order; the single entry's value must read back as -7.
  EXPECT_EQ(asInt(pairs(e[6])[0].value), -7);
  EXPECT_EQ(cbor_tag_value(e[7]), 61u);
  // typeName uses the same type vocabulary as the error messages elsewhere, such as map[any]any,
  // uint64 and []byte.
  EXPECT_EQ(typeName(e[6]), "map[any]any");
  // Floats, simple values: libcbor asserts when a float is asked whether it is a bool.
  for (auto [scalar, name] : {std::pair<std::string, const char*>{"\xfb\x40\x09\x21\xfb\x54\x44\x2d\x18", "float64"},
                               {std::string("\xf9\x3c\x00", 3), "float64"},
                               {"\xf5", "bool"},
                               {"\xf6", "nil"},
                               {"\xf7", "nil"}}) {
    // Each scalar goes through both decode and typeNameOf, which must name it the same way; both
    // float inputs are expected to report float64 and the last two both nil.
    auto decoded = decode(bytes(scalar));
    ASSERT_THAT(decoded, Succeeded());
    EXPECT_EQ(typeName(decoded->get()), name);
    EXPECT_EQ(typeNameOf(bytes(scalar)), name);
  }
}

TEST(Cbor, ArraysAreTakenApartInPlace) {
  // The tags cover several head widths, from values small enough to fit in the first byte up to
  // one above 65535, so splitArray must find the array after a tag of any size.
  for (uint64_t tag : {16u, 18u, 61u, 70000u}) {
    SCOPED_TRACE(tag);
    Bytes encoded = encodeTag(tag, encodeArray({encodeBytes(bytes("abc")), encodeInt(7), encodeMap({})}));
    // splitArray reports the optional outer tag and the raw encoded items of the array, without
    // decoding those items any further.
    auto raw = splitArray(encoded);
    ASSERT_THAT(raw, Succeeded());
    EXPECT_EQ(raw->tag, tag);
    ASSERT_TRUE(raw->items);
    ASSERT_EQ(raw->items->size(), 3u);
    // bytesIn yields the content of a byte-string item and nullopt for any other type, as the
    // integer item just below shows.
    auto content = bytesIn((*raw->items)[0]);
    ASSERT_TRUE(content);
    EXPECT_EQ(std::string(content->begin(), content->end()), "abc");
    // The content span must point into the encoded buffer itself, which shows the bytes were read
    // in place and not copied.
    EXPECT_GE(content->data(), encoded.data());  // read in place
    EXPECT_LT(content->data(), encoded.data() + encoded.size());
    EXPECT_EQ(bytesIn((*raw->items)[1]), std::nullopt);
    EXPECT_EQ(typeNameOf((*raw->items)[1]), "uint64");
    EXPECT_EQ(typeNameOf((*raw->items)[2]), "map[any]any");
  }
  // An input that is neither tagged nor an array still succeeds, with both fields left empty
  // instead of an error.
  auto plain = splitArray(encodeInt(7));
  ASSERT_THAT(plain, Succeeded());
  EXPECT_EQ(plain->tag, std::nullopt);
  EXPECT_EQ(plain->items, std::nullopt);
  // A truncated second element must surface as an end-of-data error, so each raw item is bounded
  // by the end of the input.
  EXPECT_THAT(splitArray(encodeArray({encodeInt(1), Bytes{0x81, 0x81}})),
              FailedWithMessage("unexpected end of CBOR data"));
  // Nested one-byte tags 6 to 20 are beyond libcbor 0.8: an error, said plainly.
  EXPECT_THAT(decode(encodeArray({encodeTag(18, encodeInt(1))})), FailedWithMessage("CBOR tag 18 is not supported here"));
}

// Any encoding of a byte string is one: definite, or indefinite-length in
// chunks, which are joined in place.
TEST(Cbor, ByteStringsInEveryEncoding) {
  struct Case {
    std::string input;
    std::string content;
  } cases[] = {
      {"\x43" "abc", "abc"},
      {"\x58\x03" "abc", "abc"},
      {"\x5f\x41" "a\x42" "bc\xff", "abc"},
      {"\x5f\x40\x58\x03" "abc\x40\xff", "abc"},
      {"\x5f\xff", ""},
      {std::string("\x40", 1), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    // Copied into a local buffer because decodeByteString may join chunks by writing into its
    // input.
    std::string buffer = c.input;
    const std::span<uint8_t> input = writable(buffer);
    auto content = decodeByteString(input);
    ASSERT_THAT(content, Succeeded());
    EXPECT_EQ(std::string(content->begin(), content->end()), c.content);
    // An empty result has no bytes to locate; a non-empty one must lie within the input buffer,
    // showing the chunks were joined in place.
    EXPECT_TRUE(content->empty() || (content->data() >= input.data() && &content->back() <= &input.back()));
  }
}

TEST(Cbor, WhatIsNotAByteString) {
  struct Case {
    std::string input;
    const char* message;
  } cases[] = {
      {"\x63" "abc", "CBOR string is not a byte string"},
      {"\x9f\x01\xff", "indefinite-length CBOR items are not supported"},
      {"\xff", "indefinite-length CBOR items are not supported"},
      {"\x5f\x41" "a", "unexpected end of CBOR data"},
      {"\x5f\x42" "a", "unexpected end of CBOR data"},
      {"\x5f\x61" "a\xff", "CBOR byte string chunk is a string, not a definite byte string"},
      {"\x5f\x5f\xff\xff", "CBOR byte string chunk is a []byte, not a definite byte string"},
      {std::string("\x5f\x01\xff", 3), "CBOR byte string chunk is a uint64, not a definite byte string"},
      {"\x5f\x41" "a\xff\x01", "extra data after CBOR item"},
      {"\x43" "abc\x01", "extra data after CBOR item"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh copy for each case, so the check that the buffer is unchanged compares against this
    // case's original bytes.
    std::string buffer = c.input;
    EXPECT_THAT(decodeByteString(writable(buffer)), FailedWithMessage(c.message));
    EXPECT_EQ(buffer, c.input);  // a refused item is left as it was
  }
}

TEST(Cbor, IntegersBeyondInt64AreNotIntegersHere) {
  // Both values lie just outside the int64 range on their side; decode accepts them as CBOR, but
  // asInt must return nullopt rather than a wrapped number.
  auto big = decode(bytes(std::string("\x1b\x80\x00\x00\x00\x00\x00\x00\x00", 9)));
  auto low = decode(bytes(std::string("\x3b\x80\x00\x00\x00\x00\x00\x00\x00", 9)));
  ASSERT_THAT(big, Succeeded());
  ASSERT_THAT(low, Succeeded());
  EXPECT_EQ(asInt(big->get()), std::nullopt);
  EXPECT_EQ(asInt(low->get()), std::nullopt);
}

TEST(Cbor, MalformedInputIsAnError) {
  struct Case {
    std::string input;
    const char* message;
  } cases[] = {
      {"", "unexpected end of CBOR data"},
      {"\x82\x01", "unexpected end of CBOR data"},
      {"\x01\x02", "extra data after CBOR item"},
      {"\x9f\x01\xff", "indefinite-length CBOR items are not supported"},
      {"\x5f\x41\x00\xff", "indefinite-length CBOR items are not supported"},
      {"\xff", "indefinite-length CBOR items are not supported"},
      {"\x1c", "malformed CBOR data"},
      // Declared sizes far beyond the input are refused before anything is allocated.
      {std::string("\x9b\xff\xff\xff\xff\xff\xff\xff\xff\x00", 10), "unexpected end of CBOR data"},
      {std::string("\xbb\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00", 13), "unexpected end of CBOR data"},
      {std::string("\x5b\x00\x00\x00\x01\x00\x00\x00\x00", 9), "unexpected end of CBOR data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Every case must fail inside decode itself with exactly the listed message, before any
    // accessor is reached.
    EXPECT_THAT(decode(bytes(c.input)), FailedWithMessage(c.message));
  }
}

TEST(Cbor, NestingIsBounded) {
  // Each head byte opens one more nesting level, repeated 100000 times; the map head also needs a
  // key after it, hence the extra byte.
  for (char head : {'\x81', '\xc1', '\xa1'}) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
      deep += head;
      if (head == '\xa1') deep += '\x00';  // map key
    }
    // A final byte completes the innermost level, so the input is otherwise well formed and only
    // its depth can fail.
    deep += '\x00';
    EXPECT_THAT(decode(bytes(deep)), FailedWithMessage("CBOR data nested too deeply"));
  }
  // kMaxDepth levels plus a leaf decode, while one level more is refused, so the limit is
  // inclusive: exactly kMaxDepth nestings are allowed.
  std::string limit(kMaxDepth, '\x81');
  EXPECT_THAT(decode(bytes(limit + '\x00')), Succeeded());
  EXPECT_THAT(decode(bytes(limit + std::string("\x81\x00", 2))), FailedWithMessage("CBOR data nested too deeply"));
}

}  // namespace
}  // namespace rix::common::cose::cbor
