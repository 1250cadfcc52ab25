/*
 * Parses PE headers from a byte prefix of the file, with every read checked by fits against the
 * prefix or the file size before it happens. parseHeaders builds on ntHeadersOffset and
 * parseCoffHeader, and keeps the file offsets that the Authenticode code needs: the CheckSum
 * field, the data directories and the end of the section table. certificateTable and
 * authenticodeHashRanges work from those Headers and the file size, and parseCertificateTable and
 * computeChecksum work on bytes the caller has read.
 */
#include "common/pe/pe.h"

#include <algorithm>

namespace rix::common::pe {
namespace {

using errors::Kind;

// Little-endian reads from a span whose bounds the caller has checked.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  // Four bytes are assembled with the lowest address as the least significant byte; for example,
  // 78 56 34 12 reads as 0x12345678.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// True when [offset, offset + length) lies within `size`, without overflow.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // The second test subtracts instead of adding offset and length, so a huge length cannot wrap
  // around and pass.
  return offset <= size && length <= size - offset;
}

std::unexpected<Error> malformed(std::string text) { return fail(std::move(text), Kind::InvalidArgument); }

// Offsets inside the NT headers.
constexpr std::size_t kOptionalHeaderAt = kPeSignatureAndCoffSize;
// The CheckSum, SizeOfHeaders and Subsystem fields sit at the same offsets in PE32 and PE32+,
// which lets one set of constants serve both formats.
constexpr std::size_t kChecksumField = 64;                     // within the optional header
constexpr std::size_t kSizeOfHeadersField = 60;
constexpr std::size_t kSubsystemField = 68;
// NumberOfRvaAndSizes is the last four bytes of this fixed part, which is why it is read at opt +
// fixed - 4.
constexpr std::size_t kFixedOptionalPe32 = 96;  // fields before the data directories
constexpr std::size_t kFixedOptionalPe32Plus = 112;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kMaxDataDirectories = 16;

}  // namespace

std::optional<std::uint64_t> Headers::securityEntryOffset() const {
  if (dataDirectories.size() <= kSecurityDirectory) return std::nullopt;
  // Each directory entry is eight bytes, so entry 4 lies 32 bytes past the first entry.
  return dataDirectoriesOffset + 8 * kSecurityDirectory;
}

Result<std::optional<Range>> certificateTable(const Headers& headers, std::uint64_t fileSize) {
  if (headers.dataDirectories.size() <= kSecurityDirectory) return std::nullopt;
  const DataDirectory& d = headers.dataDirectories[kSecurityDirectory];
  if (d.virtualAddress == 0 || d.size == 0) return std::nullopt;
  // The directory's address field is used directly as a file offset, and the range is checked
  // against the whole file rather than against the header prefix.
  if (!fits(d.virtualAddress, d.size, fileSize)) return malformed("certificate table out of range");
  if (d.virtualAddress < headers.sectionTableEnd) return malformed("certificate table overlaps the headers");
  return Range{d.virtualAddress, d.size};
}

Result<std::uint32_t> ntHeadersOffset(std::span<const std::uint8_t> dosHeader) {
  if (dosHeader.size() < kDosHeaderSize || dosHeader[0] != 'M' || dosHeader[1] != 'Z') {
    return malformed("not a PE image: missing MZ header");
  }
  // e_lfanew is read at offset 0x3c as it stands; callers bound it against the bytes they hold.
  return u32(dosHeader, 0x3c);
}

Result<CoffHeader> parseCoffHeader(std::span<const std::uint8_t> ntHeaders) {
  if (ntHeaders.size() < kPeSignatureAndCoffSize) return malformed("not a PE image: NT headers out of range");
  if (ntHeaders[0] != 'P' || ntHeaders[1] != 'E' || ntHeaders[2] != 0 || ntHeaders[3] != 0) {
    return malformed("not a PE image: missing PE signature");
  }
  // The offsets count from the start of the signature: Machine at 4, NumberOfSections at 6,
  // SizeOfOptionalHeader at 20 and Characteristics at 22.
  return CoffHeader{.machine = u16(ntHeaders, 4),
                    .sectionCount = u16(ntHeaders, 6),
                    .optionalHeaderSize = u16(ntHeaders, 20),
                    .characteristics = u16(ntHeaders, 22)};
}

Result<Headers> parseHeaders(std::span<const std::uint8_t> prefix, std::uint64_t fileSize) {
  if (prefix.size() > fileSize) return malformed("header bytes exceed the file size");
  Headers h;
  ASSIGN_OR_RETURN(h.ntHeadersOffset, ntHeadersOffset(prefix));
  const std::uint64_t nt = h.ntHeadersOffset;
  // The optional header's magic must be at hand as well.
  if (!fits(nt, kOptionalHeaderAt + 2, prefix.size())) return malformed("not a PE image: NT headers out of range");
  ASSIGN_OR_RETURN(const CoffHeader coff, parseCoffHeader(prefix.subspan(static_cast<std::size_t>(nt))));
  h.machine = coff.machine;
  const std::uint16_t sectionCount = coff.sectionCount;
  const std::uint16_t optionalSize = coff.optionalHeaderSize;
  h.characteristics = coff.characteristics;

  const std::uint64_t opt = nt + kOptionalHeaderAt;
  const std::uint16_t magic = u16(prefix, opt);
  std::size_t fixed = 0;
  if (magic == kMagicPe32) {
    fixed = kFixedOptionalPe32;
  } else if (magic == kMagicPe32Plus) {
    fixed = kFixedOptionalPe32Plus;
    h.pe32Plus = true;
  } else {
    return malformed(fmt::format("unknown optional header magic 0x{:04x}", magic));
  }
  // Since fixed is at least 96, the range check below also makes the fields at 60 through 69, read
  // next, safe to read.
  if (optionalSize < fixed) return malformed("optional header too small");
  if (!fits(opt, optionalSize, prefix.size())) return malformed("optional header out of range");

  h.sizeOfHeaders = u32(prefix, opt + kSizeOfHeadersField);
  h.checksumOffset = opt + kChecksumField;
  h.checksum = u32(prefix, h.checksumOffset);
  h.subsystem = u16(prefix, opt + kSubsystemField);

  const std::uint32_t directoryCount = u32(prefix, opt + fixed - 4);  // NumberOfRvaAndSizes
  // Example: for PE32 with an optional header size of 224, at most (224 - 96) / 8 = 16 directories
  // fit.
  if (directoryCount > (optionalSize - fixed) / 8) return malformed("data directories exceed the optional header");
  h.dataDirectoriesOffset = opt + fixed;
  // Counts above 16 are accepted, but only the first 16 entries are kept.
  const std::size_t kept = std::min<std::size_t>(directoryCount, kMaxDataDirectories);
  h.dataDirectories.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    const std::uint64_t at = h.dataDirectoriesOffset + 8 * i;
    h.dataDirectories.push_back({u32(prefix, at), u32(prefix, at + 4)});
  }

  // The section table follows the declared optional header size, not the end of the directories
  // that were read.
  const std::uint64_t sectionTable = opt + optionalSize;
  if (!fits(sectionTable, std::uint64_t{sectionCount} * kSectionHeaderSize, prefix.size())) {
    return malformed("section table out of range");
  }
  h.sectionTableEnd = sectionTable + std::uint64_t{sectionCount} * kSectionHeaderSize;
  h.sections.reserve(sectionCount);
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t at = sectionTable + std::uint64_t{i} * kSectionHeaderSize;
    Section s;
    // A name stops at its first NUL byte or after 8 bytes, whichever comes first.
    for (std::size_t k = 0; k < 8 && prefix[at + k] != 0; ++k) s.name.push_back(static_cast<char>(prefix[at + k]));
    s.virtualSize = u32(prefix, at + 8);
    s.virtualAddress = u32(prefix, at + 12);
    s.sizeOfRawData = u32(prefix, at + 16);
    s.pointerToRawData = u32(prefix, at + 20);
    // Sections with no raw data are not checked, so their pointer may hold any value.
    if (s.sizeOfRawData != 0 && !fits(s.pointerToRawData, s.sizeOfRawData, fileSize)) {
      return malformed(fmt::format("section {} data out of range", i));
    }
    h.sections.push_back(std::move(s));
  }
  return h;
}

std::vector<Range> authenticodeHashRanges(const Headers& headers, std::optional<Range> table,
                                          std::uint64_t fileSize) {
  std::vector<Range> ranges;
  auto add = [&](std::uint64_t from, std::uint64_t to) {
    // Empty or inverted spans are dropped, so a table that starts right after the entry adds no
    // range.
    if (to > from) ranges.push_back({from, to - from});
  };
  const std::uint64_t afterChecksum = headers.checksumOffset + 4;
  add(0, headers.checksumOffset);
  const auto entry = headers.securityEntryOffset();
  if (!entry) {
    add(afterChecksum, fileSize);
    return ranges;
  }
  // Example: with e_lfanew 0x80, a PE32 CheckSum sits at 0xD8 and the security entry at 0x118,
  // giving [0, 0xD8), [0xDC, 0x118), [0x120, table start) and [table end, file end).
  add(afterChecksum, *entry);
  const std::uint64_t afterEntry = *entry + 8;
  if (table) {
    add(afterEntry, table->offset);
    add(table->offset + table->length, fileSize);
  } else {
    add(afterEntry, fileSize);
  }
  return ranges;
}

Result<std::vector<WinCertificate>> parseCertificateTable(std::span<const std::uint8_t> table) {
  std::vector<WinCertificate> out;
  std::size_t at = 0;
  while (at < table.size()) {
    if (table.size() - at < 8) return malformed("truncated certificate table entry");
    WinCertificate c;
    c.length = u32(table, at);
    c.revision = u16(table, at + 4);
    c.type = u16(table, at + 6);
    // A length below 8 cannot hold the entry's own header, and a length past the table's end is
    // refused before subspan is used.
    if (c.length < 8 || c.length > table.size() - at) return malformed("certificate table entry length out of range");
    c.data = table.subspan(at + 8, c.length - 8);
    out.push_back(c);
    // The next entry starts at the next multiple of 8; for example, an entry at 0 of length 0x1A3
    // is followed by one at 0x1A8.
    const std::uint64_t next = (std::uint64_t{at} + c.length + 7) & ~std::uint64_t{7};
    // Padding left after the last aligned entry ends the loop without an error.
    if (next >= table.size()) break;
    at = static_cast<std::size_t>(next);
  }
  // This also rejects a zero-length table, because the loop never runs for it.
  if (out.empty()) return malformed("empty certificate table");
  return out;
}

std::uint32_t computeChecksum(std::span<const std::uint8_t> image, std::uint64_t checksumOffset) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < image.size(); i += 2) {
    // Any word that starts inside the four CheckSum bytes is skipped, so the field counts as zero.
    if (i >= checksumOffset && i < checksumOffset + 4) continue;
    std::uint32_t word = image[i];
    // An odd final byte counts as the low byte of a word whose high byte is zero.
    if (i + 1 < image.size()) word |= static_cast<std::uint32_t>(image[i + 1]) << 8;
    sum += word;
    // The carry is folded back into 16 bits after every word, so the sum never grows past 17 bits.
    sum = (sum & 0xffff) + (sum >> 16);
  }
  sum = (sum & 0xffff) + (sum >> 16);
  // The file length is added after the last fold, as the image checksum requires.
  return static_cast<std::uint32_t>(sum + image.size());
}

}  // namespace rix::common::pe
