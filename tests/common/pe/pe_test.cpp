/*
 * Exercises the PE header parser, the certificate-table locator and splitter, the Authenticode
 * hash ranges and the image checksum on images built by makePeImage. Each test patches fields in
 * place with little-endian helpers, at offsets counted from the NT headers. Parsing always gets at
 * most the first kHeaderWindow bytes plus the true file size. The hash-range and certificate tests
 * work from offsets that the parse reports. The checksum test compares against an image written by
 * an external signing tool.
 */
#include "common/pe/pe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/authenticode/pe_image.h"
#include "support/authenticode/tools.h"
#include "support/matchers.h"
#include "support/temp_dir.h"

namespace rix::common::pe {
namespace {

using errors::Kind;
using rix::testing::FailedWith;
using rix::testing::kPeNtHeadersOffset;
using rix::testing::makePeImage;
using rix::testing::Succeeded;
using ::testing::ElementsAre;
using ::testing::Field;

// Views the string's bytes without copying. The span stays valid only while the string lives and
// is not resized.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Writes v little-endian at byte offset at, so 0x11223344 becomes 44 33 22 11. There is no bounds
// check, so at + 4 must not exceed the size.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
// Two-byte counterpart of put32: 0x1234 is stored as 34 12.
void put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xff);
  s[at + 1] = static_cast<char>(v >> 8);
}

// Images shorter than kHeaderWindow are passed whole and longer ones are cut to it. The full size
// is still passed, so bounds are judged against the whole file.
Result<Headers> parse(const std::string& image) {
  return parseHeaders(bytes(image).first(std::min(image.size(), kHeaderWindow)), image.size());
}

// True only when the lookup succeeded and found no table. An error and a found table both give
// false.
bool namesNoTable(const Result<std::optional<Range>>& r) { return r.has_value() && !r->has_value(); }

// Offsets in the images makePeImage builds.
constexpr std::size_t kOpt = kPeNtHeadersOffset + 24;
// The optional header starts after the 4-byte signature and the 20-byte file header (kOpt). A PE32
// optional header is 224 bytes, so the section table follows right after it.
constexpr std::size_t kSections32 = kOpt + 224;
// In PE32 the data directories start 96 bytes into the optional header, and each entry is 8 bytes,
// so the security entry lies kSecurityDirectory entries in.
constexpr std::size_t kSecurity32 = kOpt + 96 + 8 * kSecurityDirectory;

// For both formats the parser reports the machine, a CheckSum offset 64 bytes into the optional
// header and 16 directories. The security entry lies 32 bytes past the directory start, which is
// 96 bytes in for PE32 and 112 for PE32+.
TEST(PeHeaders, ReadsPe32AndPe32Plus) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    const std::string image = makePeImage({.pe32Plus = plus});
    auto h = parse(image);
    ASSERT_THAT(h, Succeeded());
    EXPECT_EQ(h->pe32Plus, plus);
    EXPECT_EQ(h->machine, plus ? 0x8664 : 0x014c);
    EXPECT_EQ(h->checksumOffset, kOpt + 64);
    // The stored checksum equals computeChecksum at the reported offset, so makePeImage writes a
    // consistent checksum.
    EXPECT_EQ(h->checksum, computeChecksum(bytes(image), h->checksumOffset));
    EXPECT_EQ(h->dataDirectories.size(), 16u);
    EXPECT_EQ(h->securityEntryOffset(), kOpt + (plus ? 112 : 96) + 32);
    EXPECT_THAT(h->sections, ElementsAre(Field(&Section::name, ".text"), Field(&Section::name, ".data")));
    EXPECT_TRUE(namesNoTable(certificateTable(*h, image.size())));

    // Unsigned: everything but the CheckSum field and the (empty) security
    // directory entry is hashed.
    auto ranges = authenticodeHashRanges(*h, std::nullopt, image.size());
    // There is no table, so three ranges: before CheckSum, between CheckSum and the security
    // entry, and from just after that 8-byte entry to the end of the file.
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].offset, 0u);
    EXPECT_EQ(ranges[0].length, h->checksumOffset);
    EXPECT_EQ(ranges[1].offset, h->checksumOffset + 4);
    EXPECT_EQ(ranges[1].offset + ranges[1].length, *h->securityEntryOffset());
    EXPECT_EQ(ranges[2].offset, *h->securityEntryOffset() + 8);
    EXPECT_EQ(ranges[2].offset + ranges[2].length, image.size());
  }
}

// Each mutation breaks one bounds or format check on an otherwise valid image, and the parse must
// be refused as InvalidArgument.
TEST(PeHeaders, RefusesTruncatedAndHostileHeaders) {
  const std::string good = makePeImage();
  struct Case {
    const char* name;
    std::function<void(std::string&)> mutate;
  } cases[] = {
      {"empty", [](std::string& s) { s.clear(); }},
      {"shorter than a DOS header", [](std::string& s) { s.resize(40); }},
      {"no MZ", [](std::string& s) { s[0] = 'Z'; }},
      {"NT headers past the end", [](std::string& s) { put32(s, 0x3c, 0xfffffff0); }},
      {"NT headers cut short", [](std::string& s) { put32(s, 0x3c, static_cast<std::uint32_t>(s.size() - 6)); }},
      {"no PE signature", [](std::string& s) { s[kPeNtHeadersOffset + 1] = 'X'; }},
      {"unknown magic", [](std::string& s) { put16(s, kOpt, 0x107); }},
      {"optional header too small", [](std::string& s) { put16(s, kPeNtHeadersOffset + 20, 64); }},
      {"optional header past the end", [](std::string& s) { put16(s, kPeNtHeadersOffset + 20, 0xfff0); }},
      {"directory count past the header", [](std::string& s) { put32(s, kOpt + 92, 0xffffffff); }},
      {"section table past the end", [](std::string& s) { put16(s, kPeNtHeadersOffset + 6, 0xffff); }},
      {"section data past the end", [](std::string& s) { put32(s, kSections32 + 20, 0x7fffff00); }},
      {"section size wraps around", [](std::string& s) {
         // Offset 16 is the section's raw size and offset 20 its file offset. 0xffffff00 + 0x200 =
         // 0x100000100 wraps to 0x100 in 32 bits, and the parser must still see the section as
         // lying past the end.
         put32(s, kSections32 + 16, 0xffffff00);
         put32(s, kSections32 + 20, 0x200);
       }},
      {"truncated in the sections", [](std::string& s) { s.resize(0x500); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case mutates its own copy, so the mutations never stack.
    std::string image = good;
    c.mutate(image);
    EXPECT_THAT(parse(image), FailedWith(Kind::InvalidArgument));
  }
}

// 64 zero bytes are appended, and the table must start after the headers and end inside the file.
// The whole tail (end-64, 64) and its last 8 bytes pass. One byte too many fails, and so does
// 0xfffffff0 + 0x20, whose end wraps to 0x10. An offset inside the headers and a start at end fail
// too.
TEST(PeHeaders, CertificateTableMustLieInTheFileAfterTheHeaders) {
  std::string image = makePeImage();
  image.append(64, '\0');
  const std::uint32_t end = static_cast<std::uint32_t>(image.size());
  struct Case {
    std::uint32_t offset, size;
    bool ok;
  } cases[] = {
      {end - 64, 64, true},    {end - 64, 65, false},     {0xfffffff0, 0x20, false},
      {0x10, 64, false},       {end, 8, false},           {end - 8, 8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.size);
    put32(image, kSecurity32, c.offset);
    put32(image, kSecurity32 + 4, c.size);
    auto h = parse(image);
    // The header parse succeeds in every case. Only certificateTable judges the entry.
    ASSERT_THAT(h, Succeeded());
    auto table = certificateTable(*h, image.size());
    if (c.ok) {
      ASSERT_THAT(table, Succeeded());
      ASSERT_TRUE(table->has_value());
      EXPECT_EQ((*table)->offset, c.offset);
    } else {
      EXPECT_THAT(table, FailedWith(Kind::InvalidArgument));
    }
  }
  // An entry with a zero address or size names no table.
  put32(image, kSecurity32, 0);
  put32(image, kSecurity32 + 4, 64);
  EXPECT_TRUE(namesNoTable(certificateTable(*parse(image), image.size())));
}

// A 32-byte table sits at the old end of the file, and 16 bytes of other data follow it. The hash
// skips the table but resumes at tableAt + 32, giving four ranges, the last 16 bytes long.
TEST(PeHeaders, HashSkipsChecksumDirectoryEntryAndTableButNotDataAfterIt) {
  std::string image = makePeImage();
  const std::uint32_t tableAt = static_cast<std::uint32_t>(image.size());
  image.append(32, '\0');  // table
  image.append(16, 'x');   // appended after it
  put32(image, kSecurity32, tableAt);
  put32(image, kSecurity32 + 4, 32);
  auto h = parse(image);
  ASSERT_THAT(h, Succeeded());
  auto table = certificateTable(*h, image.size());
  ASSERT_THAT(table, Succeeded());
  auto ranges = authenticodeHashRanges(*h, *table, image.size());
  ASSERT_EQ(ranges.size(), 4u);
  EXPECT_EQ(ranges[1].offset + ranges[1].length, kSecurity32);
  EXPECT_EQ(ranges[2].offset, kSecurity32 + 8);
  EXPECT_EQ(ranges[2].offset + ranges[2].length, tableAt);
  EXPECT_EQ(ranges[3].offset, tableAt + 32u);
  EXPECT_EQ(ranges[3].length, 16u);
}

// Builds one certificate entry: an 8-byte header with the declared length (header included), the
// revision and the type, then the payload. The length is written as given, so tests can make it
// disagree with the payload.
std::string entry(std::uint32_t length, std::uint16_t revision, std::uint16_t type, std::string_view payload) {
  std::string e(8, '\0');
  put32(e, 0, length);
  put16(e, 4, revision);
  put16(e, 6, type);
  e += payload;
  return e;
}

// Entries align to 8 bytes. The first declares 13 (8 header + 5 data), so 3 padding bytes bring it
// to 16 before the second. The second declares 10 and needs 6 padding. The data of each entry is
// its declared length minus 8.
TEST(PeCertificateTable, SplitsEntriesOnEightByteBoundaries) {
  std::string table = entry(13, kWinCertRevision2, kWinCertTypePkcsSignedData, "abcde");
  table.append(3, '\0');
  table += entry(10, 0x0100, 1, "xy");
  table.append(6, '\0');
  auto entries = parseCertificateTable(bytes(table));
  ASSERT_THAT(entries, Succeeded());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].type, kWinCertTypePkcsSignedData);
  EXPECT_EQ(std::string((*entries)[0].data.begin(), (*entries)[0].data.end()), "abcde");
  EXPECT_EQ((*entries)[1].revision, 0x0100);
  EXPECT_EQ((*entries)[1].data.size(), 2u);

  // Refused: an empty table, fewer than 8 bytes, a declared length under the header size, a
  // declared length past the buffer, and a 4-byte tail too short for another header.
  for (const std::string& bad : {std::string(), std::string(5, '\0'), entry(7, 0x200, 2, ""),
                                 entry(64, 0x200, 2, "short"), entry(8, 0x200, 2, "") + "tail"}) {
    EXPECT_THAT(parseCertificateTable(bytes(bad)), FailedWith(Kind::InvalidArgument));
  }
}

// Signs a PE32+ image with an external tool, then checks that the nonzero checksum it wrote equals
// computeChecksum over the signed bytes.
TEST(PeChecksum, AgreesWithTheChecksumASignerWrites) {
  rix::testing::TempDir dir;
  const auto in = dir.write("in.exe", makePeImage({.pe32Plus = true, .codeSize = 0x1234}));
  const auto out = dir.path() / "out.exe";
  ASSERT_THAT(rix::testing::signImageAs(in, out, "signer-ec256"), Succeeded());
  std::ifstream f(out, std::ios::binary);
  const std::string signedImage((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto h = parse(signedImage);
  ASSERT_THAT(h, Succeeded());
  EXPECT_NE(h->checksum, 0u);
  EXPECT_EQ(h->checksum, computeChecksum(bytes(signedImage), h->checksumOffset));
}

}  // namespace
}  // namespace rix::common::pe
