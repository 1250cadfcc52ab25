// COSE_Encrypt0 (RFC 9052 section 5.2) with AES-GCM: decoding, the
// Enc_structure, decryption and writing.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/cose/cbor.h"
#include "common/cose/headers.h"
#include "common/cose/key.h"
#include "common/errors/errors.h"

namespace rix::common::cose {

inline constexpr uint64_t kTagEncrypt0 = 16;
inline constexpr uint64_t kTagCWT = 61;
inline constexpr size_t kGCMNonceBytes = 12;
inline constexpr size_t kGCMTagBytes = 16;

// A content-encryption key for one AES-GCM algorithm. The key bytes are
// wiped when the object goes.
class Aead {
 public:
  // A symmetric COSE key (kty 4) whose alg is an AES-GCM algorithm and whose
  // k has that algorithm's length.
  [[nodiscard]] static Result<Aead> create(const CoseKey& key);
  ~Aead();
  Aead(const Aead&) = default;
  Aead(Aead&&) = default;
  Aead& operator=(const Aead&) = default;
  Aead& operator=(Aead&&) = default;

  int64_t algorithm() const { return alg_; }

  // Decodes a COSE_Encrypt0 message and returns its plaintext. A leading
  // CWT tag (61) is passed over, then the Encrypt0 tag (16). A protected
  // algorithm must be this key's; the IV (label 5) must be 12 bytes; a
  // Partial IV (label 6) is refused, as this key has no base IV.
  [[nodiscard]] Result<cbor::Bytes> Decrypt(std::span<const uint8_t> message, std::span<const uint8_t> external) const;
  // Decrypt with the plaintext written over the ciphertext inside `message`.
  [[nodiscard]] Result<std::span<uint8_t>> DecryptInPlace(std::span<uint8_t> message,
                                                          std::span<const uint8_t> external) const;

  // A COSE_Encrypt0 with the headers as given (the IV label included by
  // the caller), encrypted under `iv`.
  [[nodiscard]] Result<cbor::Bytes> Encrypt(std::span<const uint8_t> plaintext, std::span<const uint8_t> iv,
                                            const HeaderList& protectedHeaders, const HeaderList& unprotectedHeaders,
                                            std::span<const uint8_t> external, bool tagged = true) const;

 private:
  // A decoded message: its ciphertext (tag last) and what authenticates it.
  struct Sealed {
    std::span<const uint8_t> ciphertext;
    cbor::Bytes aad;
    std::array<uint8_t, kGCMNonceBytes> iv;
  };
  Aead(int64_t alg, cbor::Bytes key) : alg_(alg), key_(std::move(key)) {}
  [[nodiscard]] Result<Sealed> unpack(std::span<const uint8_t> message, std::span<const uint8_t> external) const;
  // Writes the plaintext to `out`, which may be where the ciphertext is.
  [[nodiscard]] Status open(const Sealed& sealed, uint8_t* out) const;
  int64_t alg_;
  cbor::Bytes key_;
};

// ["Encrypt0", protected, external], encoded.
cbor::Bytes encStructure(std::span<const uint8_t> protectedBytes, std::span<const uint8_t> external);

}  // namespace rix::common::cose
