// make-test-pe OUT [--pe32plus] [--code-size BYTES] [--seed N]
// Writes a minimal valid PE image (for benchmarks and by-hand checks).
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "support/authenticode/pe_image.h"

int main(int argc, char** argv) {
  rix::testing::PeImageOptions options;
  const char* out = nullptr;
  // Flags may come anywhere; the first other argument is OUT, and a second one clears OUT so the
  // usage message is shown.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pe32plus") == 0) {
      options.pe32Plus = true;
    } else if (std::strcmp(argv[i], "--code-size") == 0 && i + 1 < argc) {
      // strtoull with base 0 also takes hexadecimal such as 0x1000 and octal values.
      options.codeSize = std::strtoull(argv[++i], nullptr, 0);
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      options.seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (out == nullptr) {
      out = argv[i];
    } else {
      out = nullptr;
      break;
    }
  }
  if (out == nullptr) {
    std::cerr << "usage: make-test-pe OUT [--pe32plus] [--code-size BYTES] [--seed N]\n";
    // Exit status 2 is for bad usage and 1 for a failed write; 0 only when the stream is still
    // good after writing.
    return 2;
  }
  const std::string image = rix::testing::makePeImage(options);
  std::ofstream f(out, std::ios::binary);
  f.write(image.data(), static_cast<std::streamsize>(image.size()));
  return f ? 0 : 1;
}
