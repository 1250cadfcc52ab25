// The smallest file the executable test accepts: a DOS header whose
// e_lfanew points at "PE\0\0" and a COFF header with the given machine.
#pragma once

#include <cstdint>
#include <string>

namespace rix::testing {

inline constexpr uint16_t kMachineArm64 = 0xAA64;
inline constexpr uint32_t kTinyPeOffset = 0x40;

inline std::string tinyPeImage(uint16_t machine = kMachineArm64, uint32_t peOffset = kTinyPeOffset) {
  std::string image(kTinyPeOffset + 4 + 20, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  for (int i = 0; i < 4; ++i) image[0x3c + i] = static_cast<char>((peOffset >> (8 * i)) & 0xff);
  image.replace(kTinyPeOffset, 4, std::string("PE\0\0", 4));
  image[kTinyPeOffset + 4] = static_cast<char>(machine & 0xff);
  image[kTinyPeOffset + 5] = static_cast<char>(machine >> 8);
  return image;
}

}  // namespace rix::testing
