#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "fsutil/fsutil.h"

namespace rix::sync::fsutil {
namespace {

constexpr std::streamoff kDosHeaderSize = 64;
constexpr std::streamoff kLfanewOffset = 0x3c;
constexpr std::streamoff kCoffHeaderSize = 20;

uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool isExecutable(std::string_view path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return false;
  std::ifstream in(abs, std::ios::binary);
  if (!in) return false;

  std::array<unsigned char, kDosHeaderSize> dos{};
  if (!in.read(reinterpret_cast<char*>(dos.data()), dos.size())) return false;
  if (dos[0] != 'M' || dos[1] != 'Z') return false;

  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  const std::streamoff peOffset = le32(dos.data() + kLfanewOffset);
  // The signature and the whole COFF header must lie inside the file.
  if (size < 0 || peOffset > size - 4 - kCoffHeaderSize) return false;

  std::array<unsigned char, 4 + kCoffHeaderSize> pe{};
  in.seekg(peOffset);
  if (!in.read(reinterpret_cast<char*>(pe.data()), pe.size())) return false;
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return false;
  const unsigned machine = unsigned(pe[4]) | unsigned(pe[5]) << 8;
  return machine != 0;
}

}  // namespace rix::sync::fsutil
