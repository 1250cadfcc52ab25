/*
 * Decides whether a file looks like a PE image by reading only its headers. The DOS header gives
 * the NT header offset, which is checked against the file size before the signature and COFF
 * header are read and parsed.
 */
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "common/pe/pe.h"
#include "fsutil/fsutil.h"
#include "platform/path_style.h"

namespace rix::sync::fsutil {
namespace {

namespace pe = rix::common::pe;

template <std::size_t N>
bool readAt(std::ifstream& in, std::uint64_t offset, std::array<std::uint8_t, N>& out) {
  // A failed seek or a short read leaves the stream false, which becomes the result.
  in.seekg(static_cast<std::streamoff>(offset));
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(N)));
}

}  // namespace

bool isExecutable(std::string_view path) {
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(platform::pathFromUtf8(path), ec);
  if (ec) return false;
  // Opening at the end lets tellg give the file size without a separate stat.
  std::ifstream in(abs, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;

  std::array<std::uint8_t, pe::kDosHeaderSize> dos{};
  if (!readAt(in, 0, dos)) return false;
  const auto nt = pe::ntHeadersOffset(dos);
  // The signature and the whole COFF header must lie inside the file.
  const auto fileSize = static_cast<std::uint64_t>(size);
  // The subtraction runs only after *nt <= fileSize, so it cannot wrap. A file with fewer bytes
  // left after the offset than the signature and COFF header need is rejected.
  if (!nt || *nt > fileSize || fileSize - *nt < pe::kPeSignatureAndCoffSize) return false;
  std::array<std::uint8_t, pe::kPeSignatureAndCoffSize> headers{};
  if (!readAt(in, *nt, headers)) return false;
  const auto coff = pe::parseCoffHeader(headers);
  // A header that parses but names machine 0 is still refused.
  return coff && coff->machine != 0;
}

}  // namespace rix::sync::fsutil
