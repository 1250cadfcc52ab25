// Minimal valid PE32 and PE32+ images for tests: DOS header, NT headers,
// sixteen data directories, a code and a data section, a correct checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rix::testing {

struct PeImageOptions {
  bool pe32Plus = false;
  std::size_t codeSize = 0x600;  // rounded up to the file alignment (0x200)
  std::uint32_t seed = 1;        // varies the section contents
};

// The whole image file.
std::string makePeImage(const PeImageOptions& options = {});

// File offsets of the image makePeImage builds.
inline constexpr std::size_t kPeNtHeadersOffset = 0x80;
inline constexpr std::size_t kPeCodeOffset = 0x400;

}  // namespace rix::testing
