/*
 * Builds in memory a small PE image with DOS header, NT headers, two sections and a checksum, for
 * tests and benchmarks. The file layout is fixed first from the options: headers up to
 * kPeCodeOffset, then .text, then one file alignment of .data, with the section RVAs following the
 * section alignment. Writer then fills the zeroed buffer in place, headers first, then section
 * headers, then seed-based bytes, and last the checksum, computed over the finished image.
 */
#include "support/authenticode/pe_image.h"

#include <span>

#include "common/pe/pe.h"

namespace rix::testing {
namespace {

// Raw section sizes and file offsets are multiples of this; memory addresses are multiples of
// kSectionAlignment.
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;

// Rounds v up to a multiple of a, for example alignUp(0x601, 0x200) = 0x800; a must not be zero.
std::uint32_t alignUp(std::size_t v, std::uint32_t a) { return static_cast<std::uint32_t>((v + a - 1) / a * a); }

// Writes little-endian values into a string that is already sized; it only overwrites bytes at its
// position and never grows the string, so every offset used must lie inside it.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  // Jumps to an absolute offset; bytes skipped over keep the zeros the buffer was made with.
  void at(std::size_t offset) { pos_ = offset; }
  void u8(std::uint8_t v) { put(v, 1); }
  void u16(std::uint16_t v) { put(v, 2); }
  void u32(std::uint32_t v) { put(v, 4); }
  void u64(std::uint64_t v) { put(v, 8); }
  void bytes(std::string_view b) {
    for (char c : b) u8(static_cast<std::uint8_t>(c));
  }
  std::size_t pos() const { return pos_; }

 private:
  void put(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_[pos_++] = static_cast<char>((v >> (8 * i)) & 0xff);
  }
  std::string& out_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string makePeImage(const PeImageOptions& o) {
  // With the default codeSize of 0x600: codeRaw 0x600, dataOffset 0xA00, codeRva 0x1000, dataRva
  // 0x2000, imageSize 0x3000, and a file of 0xC00 bytes. A codeSize of 0 still gives one file
  // alignment, 0x200.
  const std::uint32_t codeRaw = alignUp(o.codeSize == 0 ? 1 : o.codeSize, kFileAlignment);
  const std::uint32_t dataRaw = kFileAlignment;
  const std::uint32_t codeOffset = kPeCodeOffset;
  const std::uint32_t dataOffset = codeOffset + codeRaw;
  const std::uint32_t codeRva = kSectionAlignment;
  const std::uint32_t dataRva = codeRva + alignUp(codeRaw, kSectionAlignment);
  const std::uint32_t imageSize = dataRva + kSectionAlignment;
  std::string image(dataOffset + dataRaw, '\0');
  Writer w(image);

  // DOS header and a stub that only exits.
  w.bytes("MZ");
  w.at(0x3c);
  w.u32(kPeNtHeadersOffset);
  w.at(0x40);
  w.bytes("\xb8\x01\x4c\xcd\x21");  // mov ax, 4c01h; int 21h

  w.at(kPeNtHeadersOffset);
  w.bytes(std::string_view("PE\0\0", 4));
  // The sizes count the sixteen data directories: 96 or 112 bytes of fields plus 16 entries of 8
  // bytes each.
  const std::uint16_t optionalSize = o.pe32Plus ? 240 : 224;
  w.u16(o.pe32Plus ? 0x8664 : 0x014c);  // machine
  w.u16(2);                              // sections
  w.u32(0x5f000000);                     // time stamp
  w.u32(0);
  w.u32(0);
  w.u16(optionalSize);
  w.u16(o.pe32Plus ? 0x0022 : 0x0102);  // executable; large-address-aware or 32-bit

  // Later fields are placed from this start of the optional header; the checksum is 64 bytes past
  // it in both formats.
  const std::size_t opt = w.pos();
  w.u16(o.pe32Plus ? common::pe::kMagicPe32Plus : common::pe::kMagicPe32);
  w.u8(14);
  w.u8(0);
  w.u32(codeRaw);   // SizeOfCode
  w.u32(dataRaw);   // SizeOfInitializedData
  w.u32(0);
  w.u32(codeRva);   // AddressOfEntryPoint
  w.u32(codeRva);   // BaseOfCode
  if (o.pe32Plus) {
    w.u64(0x140000000);
  } else {
    w.u32(dataRva);  // BaseOfData
    w.u32(0x400000);
  }
  w.u32(kSectionAlignment);
  w.u32(kFileAlignment);
  w.u16(6);  // operating system version
  w.u16(0);
  w.u16(0);  // image version
  w.u16(0);
  w.u16(6);  // subsystem version
  w.u16(0);
  w.u32(0);  // Win32VersionValue
  w.u32(imageSize);
  w.u32(codeOffset);  // SizeOfHeaders
  w.u32(0);           // CheckSum, filled in below
  w.u16(3);           // console subsystem
  w.u16(0x8160);      // DllCharacteristics
  // PE32+ keeps these four fields as 64-bit values, PE32 as 32-bit ones, which makes up the
  // 16-byte difference in header size.
  for (int i = 0; i < 4; ++i) o.pe32Plus ? w.u64(0x100000) : w.u32(0x100000);  // stack and heap
  w.u32(0);   // LoaderFlags
  w.u32(16);  // NumberOfRvaAndSizes; the directories stay zero
  // Skips the all-zero directories, so the section headers start right after the optional header.
  w.at(opt + optionalSize);

  // Writes one 40-byte section header at the current position; the name is padded to 8 bytes by
  // the zeroed buffer. Both sections are virtually as large as on disk.
  auto section = [&](std::string_view name, std::uint32_t vsize, std::uint32_t rva, std::uint32_t raw,
                     std::uint32_t offset, std::uint32_t flags) {
    const std::size_t start = w.pos();
    w.bytes(name);
    w.at(start + 8);
    w.u32(vsize);
    w.u32(rva);
    w.u32(raw);
    w.u32(offset);
    w.u32(0);
    w.u32(0);
    w.u16(0);
    w.u16(0);
    w.u32(flags);
  };
  section(".text", codeRaw, codeRva, codeRaw, codeOffset, 0x60000020);
  section(".data", dataRaw, dataRva, dataRaw, dataOffset, 0xc0000040);

  // Code: ret, then bytes that differ per seed.
  std::uint32_t x = o.seed * 2654435761u + 1;
  // Every byte after the ret, to the end of the file and through .data too, comes from the
  // shift-and-xor steps, so the same seed always gives the same image and different seeds differ.
  image[codeOffset] = '\xc3';
  for (std::size_t i = codeOffset + 1; i < image.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    image[i] = static_cast<char>(x & 0xff);
  }

  const std::size_t checksumAt = opt + 64;
  const std::uint32_t sum = common::pe::computeChecksum(
      std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()), checksumAt);
  w.at(checksumAt);
  w.u32(sum);
  return image;
}

}  // namespace rix::testing
