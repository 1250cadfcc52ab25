// Fuzzes the reading of a signed PE image: headers, certificate table,
// PKCS#7 SignedData, SpcIndirectDataContent, the signer's attributes and
// signature, its timestamp countersignature, and the image hash over the
// ranges the headers name.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/posix/authenticode_internal.h"

namespace {

// The certificate table of a signed image sits behind its sections and
// holds a chain of certificates and often a timestamp token: far beyond
// libFuzzer's default of 4 KiB. An explicit -max_len still wins.
constexpr const char* kMaxLen = "-max_len=65536";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return 0;
  }
  // libFuzzer reads its flags after this call; the new list lives as long
  // as the process.
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, const_cast<char*>(kMaxLen));
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();
  return 0;
}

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
    (void)readTimestamp(*sig);
  }
  ERR_clear_error();
  return 0;
}
