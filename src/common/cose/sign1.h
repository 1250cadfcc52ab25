// COSE_Sign1 (RFC 9052 section 4.2): decoding, the Sig_structure, checking
// with a Verifier, and writing.
#pragma once

#include <cstdint>
#include <span>

#include <openssl/evp.h>

#include "common/cose/cbor.h"
#include "common/cose/headers.h"
#include "common/cose/verifier.h"
#include "common/errors/errors.h"

namespace rix::common::cose {

inline constexpr uint64_t kTagSign1 = 18;

class Sign1Message {
 public:
  // A four-element array, tagged 18 or untagged, whose payload is a byte
  // string (detached payloads are refused). The message borrows `bytes`.
  [[nodiscard]] static Result<Sign1Message> decode(std::span<const uint8_t> bytes);

  const HeaderMap& protectedHeader() const { return protected_; }
  const HeaderMap& unprotectedHeader() const { return unprotected_; }
  std::span<const uint8_t> payload() const { return payload_; }
  std::span<const uint8_t> signature() const { return signature_; }

  // Checks the signature over the Sig_structure with `external` as the
  // external data. The verifier's key must name the protected algorithm.
  [[nodiscard]] Status verify(std::span<const uint8_t> external, const Verifier& verifier) const;

 private:
  cbor::Item protectedItem_;
  cbor::Item unprotectedItem_;
  HeaderMap protected_;
  HeaderMap unprotected_;
  std::span<const uint8_t> protectedBytes_;
  std::span<const uint8_t> payload_;
  std::span<const uint8_t> signature_;
};

// ["Signature1", protected, external, payload], encoded.
cbor::Bytes sigStructure(std::span<const uint8_t> protectedBytes, std::span<const uint8_t> external,
                         std::span<const uint8_t> payload);
// The same without the payload's content: the encoding up to and including
// the payload's byte-string head. The payload's bytes follow it.
cbor::Bytes sigStructureHead(std::span<const uint8_t> protectedBytes, std::span<const uint8_t> external,
                             size_t payloadSize);

struct Sign1Headers {
  HeaderList protectedHeaders{};  // written as given: include label 1 yourself
  HeaderList unprotectedHeaders{};
  bool tagged = true;
};

// A COSE_Sign1 over `payload`, signed with `key` under `alg`.
[[nodiscard]] Result<cbor::Bytes> writeSign1(std::span<const uint8_t> payload, EVP_PKEY* key, int64_t alg,
                                             const Sign1Headers& headers, std::span<const uint8_t> external = {});

}  // namespace rix::common::cose
