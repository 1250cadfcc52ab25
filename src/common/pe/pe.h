// Portable reading of PE32 and PE32+ images: headers, the optional-header
// checksum, data directories and the attribute certificate table that holds
// an Authenticode signature. Every offset and size read from the image is
// checked against the bytes at hand and the file size before it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/errors/errors.h"

namespace rix::common::pe {

// parseHeaders looks only at the first kHeaderWindow bytes of a file: the
// DOS header, NT headers and section table of every real image lie there.
inline constexpr std::size_t kHeaderWindow = 64 * 1024;

inline constexpr std::uint16_t kMagicPe32 = 0x10b;
inline constexpr std::uint16_t kMagicPe32Plus = 0x20b;
inline constexpr std::size_t kSecurityDirectory = 4;  // IMAGE_DIRECTORY_ENTRY_SECURITY

struct DataDirectory {
  std::uint32_t virtualAddress = 0;
  std::uint32_t size = 0;
};

struct Section {
  std::string name;  // up to 8 bytes, NULs removed
  std::uint32_t virtualSize = 0;
  std::uint32_t virtualAddress = 0;
  std::uint32_t sizeOfRawData = 0;
  std::uint32_t pointerToRawData = 0;
};

// The DOS header, and "PE\0\0" with the COFF file header after it.
inline constexpr std::size_t kDosHeaderSize = 64;
inline constexpr std::size_t kPeSignatureAndCoffSize = 4 + 20;

struct CoffHeader {
  std::uint16_t machine = 0;
  std::uint16_t sectionCount = 0;
  std::uint16_t optionalHeaderSize = 0;
  std::uint16_t characteristics = 0;
};

// Where the NT headers start (e_lfanew), read from the first bytes of a
// file: at least kDosHeaderSize of them, starting with "MZ".
[[nodiscard]] Result<std::uint32_t> ntHeadersOffset(std::span<const std::uint8_t> dosHeader);

// The COFF file header behind the "PE\0\0" signature that starts
// `ntHeaders` (at least kPeSignatureAndCoffSize bytes).
[[nodiscard]] Result<CoffHeader> parseCoffHeader(std::span<const std::uint8_t> ntHeaders);

// A byte range of the file.
struct Range {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Headers {
  bool pe32Plus = false;
  std::uint32_t ntHeadersOffset = 0;  // e_lfanew
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  std::uint16_t subsystem = 0;
  std::uint32_t sizeOfHeaders = 0;
  std::uint32_t checksum = 0;
  std::uint64_t checksumOffset = 0;        // file offset of the CheckSum field
  std::uint64_t dataDirectoriesOffset = 0;  // file offset of the first entry
  std::vector<DataDirectory> dataDirectories;  // at most 16 entries
  std::vector<Section> sections;
  std::uint64_t sectionTableEnd = 0;  // file offset just past the section table

  // File offset of the security directory entry, when the image has one.
  std::optional<std::uint64_t> securityEntryOffset() const;
};

// Parses the headers. `prefix` holds the first min(fileSize, kHeaderWindow)
// bytes of the file. Section data past the end of the file is refused: such
// an image is truncated.
[[nodiscard]] Result<Headers> parseHeaders(std::span<const std::uint8_t> prefix, std::uint64_t fileSize);

// The attribute certificate table named by the security directory (whose
// VirtualAddress is a file offset): nullopt when the entry is absent or
// empty; an error when the table lies outside the file or overlaps the
// headers.
[[nodiscard]] Result<std::optional<Range>> certificateTable(const Headers& headers, std::uint64_t fileSize);

// The parts of the file the Authenticode image hash covers, in file order:
// everything except the CheckSum field, the security directory entry and
// the certificate table (`table`, as certificateTable gave it).
std::vector<Range> authenticodeHashRanges(const Headers& headers, std::optional<Range> table,
                                          std::uint64_t fileSize);

// One WIN_CERTIFICATE entry; `data` points into the table passed in.
struct WinCertificate {
  std::uint16_t revision = 0;
  std::uint16_t type = 0;
  std::span<const std::uint8_t> data;  // bCertificate
  std::uint32_t length = 0;            // dwLength
};

inline constexpr std::uint16_t kWinCertRevision2 = 0x0200;
inline constexpr std::uint16_t kWinCertTypePkcsSignedData = 0x0002;

// Splits a certificate table into its entries (each starts on an 8-byte
// boundary). Lengths that run past the table are refused.
[[nodiscard]] Result<std::vector<WinCertificate>> parseCertificateTable(std::span<const std::uint8_t> table);

// The image checksum over a whole file held in memory (the CheckSum field
// itself counts as zero).
std::uint32_t computeChecksum(std::span<const std::uint8_t> image, std::uint64_t checksumOffset);

}  // namespace rix::common::pe
