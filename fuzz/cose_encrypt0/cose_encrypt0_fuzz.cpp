// COSE_Encrypt0 decoding and decryption on untrusted bytes, under a fixed
// key (0x42 repeated) that the seed corpus was made with.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/cose/algorithms.h"
#include "common/cose/encrypt0.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace cose = rix::common::cose;
  static const cose::Aead aead = [] {
    cose::CoseKey key;
    key.kty = cose::kKeyTypeSymmetric;
    key.alg = cose::kA256GCM;
    key.k.assign(32, 0x42);
    return *cose::Aead::create(key);
  }();
  static constexpr std::string_view kExternal = "rix-sync-upgrade-payload-v1";
  (void)aead.Decrypt(std::span<const uint8_t>(data, size),
                     std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kExternal.data()), kExternal.size()));
  return 0;
}
