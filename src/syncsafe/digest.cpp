/*
 * Hashes a file with OpenSSL's SHA-256, reading it in 64 KiB blocks, and compares the result with
 * an expected digest. VerifyFileSHA256 trims and lower-cases the expected text, and reads the file
 * only when that text is not blank.
 */
#include "syncsafe/digest.h"

#include <openssl/evp.h>

#include <array>
#include <span>

#include <fmt/ranges.h>

#include "common/ossl/owners.h"
#include "common/text/text.h"
#include "platform/read_file.h"

namespace rix::sync::syncsafe {

using common::errors::fail;

Result<std::string> FileSHA256Hex(const std::filesystem::path& path) {
  ASSIGN_OR_RETURN(platform::FileReader reader, platform::FileReader::open(path));
  common::ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return fail("hash function unavailable");
  std::array<char, 64 * 1024> block;
  for (;;) {
    ASSIGN_OR_RETURN(size_t n, reader.read(block));
    // A read of zero bytes ends the loop as end of file.
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), n);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  // Each byte becomes two lower-case hex digits with no separator, so bytes 0x0a and 0xff give
  // "0aff".
  return fmt::format("{:02x}", fmt::join(std::span<const unsigned char>(digest, len), ""));
}

Status VerifyFileSHA256(const std::filesystem::path& path, std::string_view expected) {
  const std::string want = common::text::toLower(common::text::trimSpace(expected));
  if (want.empty()) return {};
  ASSIGN_OR_RETURN(std::string got, FileSHA256Hex(path));
  if (got != want) return fail("digest mismatch for " + path.string());
  return {};
}

}  // namespace rix::sync::syncsafe
