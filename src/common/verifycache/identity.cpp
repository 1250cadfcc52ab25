/*
 * Gathers the live facts that records keep about a file. Its times and size, and its volume, file
 * and change identity, come straight from the platform layer. Its SHA-256 is computed here by
 * streaming the file through OpenSSL in 1 MiB blocks.
 */
#include "common/verifycache/identity.h"

#include <openssl/evp.h>

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/ossl/owners.h"
#include "platform/read_file.h"

namespace rix::common::verifycache::internal {

Result<platform::FileTimes> nodeFileTimes(const std::filesystem::path& path) { return platform::fileTimes(path); }

Result<platform::FileIdentity> nodeFileSecurityState(const std::filesystem::path& path) {
  return platform::fileIdentity(path);
}

Result<std::string> fileSHA256(const std::filesystem::path& path) {
  // Large reads keep the check of a big executable as fast as one pass of
  // the hash over it.
  constexpr std::size_t kBlockSize = 1 << 20;
  ASSIGN_OR_RETURN(platform::FileReader reader, platform::FileReader::open(path));
  ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return errors::fail("sha256 unavailable");
  std::vector<char> block(kBlockSize);
  for (;;) {
    ASSIGN_OR_RETURN(std::size_t n, reader.read(block));
    // A zero-length read ends the loop, so an empty file yields the digest of no bytes.
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), n);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return errors::fail("sha256 unavailable");
  // Each digest byte becomes two lower-case hex digits joined without separators, so the 32 bytes
  // of SHA-256 give 64 characters.
  return fmt::format("{:02x}", fmt::join(std::span<const unsigned char>(digest, length), ""));
}

}  // namespace rix::common::verifycache::internal
