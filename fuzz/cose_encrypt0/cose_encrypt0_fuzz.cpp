// COSE_Encrypt0 decoding and decryption on untrusted bytes, under a fixed
// key (0x42 repeated) that the seed corpus was made with, and the reading
// of what it holds: one byte string, definite or in chunks. Ciphertexts
// resist mutation, so the byte-string reader also gets the input itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/cose/algorithms.h"
#include "common/cose/cbor.h"
#include "common/cose/encrypt0.h"

namespace {

namespace cose = rix::common::cose;

void readByteString(std::span<uint8_t> data) {
  const std::vector<uint8_t> before(data.begin(), data.end());
  auto content = cose::cbor::decodeByteString(data);
  if (!content && !std::equal(before.begin(), before.end(), data.begin())) __builtin_trap();  // refused, yet changed
  if (content && (content->size() >= data.size() || content->data() < data.data() ||
                  content->data() + content->size() > data.data() + data.size())) {
    __builtin_trap();  // the content lies inside its encoding, after at least one head byte
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const cose::Aead aead = [] {
    cose::CoseKey key;
    key.kty = cose::kKeyTypeSymmetric;
    key.alg = cose::kA256GCM;
    key.k.assign(32, 0x42);
    return *cose::Aead::create(key);
  }();
  static constexpr std::string_view kExternal = "rix-sync-upgrade-payload-v1";
  std::vector<uint8_t> message(data, data + size);
  auto plaintext = aead.DecryptInPlace(
      message, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kExternal.data()), kExternal.size()));
  if (plaintext) readByteString(*plaintext);
  std::vector<uint8_t> raw(data, data + size);
  readByteString(raw);
  return 0;
}
