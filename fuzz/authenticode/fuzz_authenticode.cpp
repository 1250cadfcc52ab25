// Fuzzes the reading of a signed PE image: headers, certificate table,
// PKCS#7 SignedData, SpcIndirectDataContent, the signer's attributes and
// signature, and the image hash over the ranges the headers name.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>

#include "platform/posix/authenticode_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rix::platform::posix::authenticode;
  MemorySource source({data, size});
  auto sig = readEmbeddedSignature(source);
  if (sig) {
    auto indirect = readIndirectData(*sig);
    if (indirect) {
      (void)verifySigner(*sig, *indirect);
      (void)verifyImageDigest(source, *sig, *indirect);
    }
  }
  ERR_clear_error();
  return 0;
}
