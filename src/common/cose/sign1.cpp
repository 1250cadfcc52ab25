/*
 * Decodes, verifies and writes COSE_Sign1 messages. decode keeps spans into the caller's bytes for
 * the protected bucket, payload and signature, and owns the header items that its HeaderMaps
 * borrow from; the input buffer must therefore outlive the message. verify builds only the head of
 * the Sig_structure and passes it with the payload in place, so the payload is never copied.
 * writeSign1 signs the full Sig_structure, then writes the four-member array piece by piece.
 */
#include "common/cose/sign1.h"

#include <string_view>

#include "common/cose/algorithms.h"
#include "common/cose/signer.h"

namespace rix::common::cose {

using errors::fail;
using errors::failf;
namespace {

constexpr std::string_view kSignature1 = "Signature1";

Result<std::span<const uint8_t>> bytesField(std::span<const uint8_t> item, std::string_view field) {
  auto bytes = cbor::bytesIn(item);
  if (!bytes) return failf("{} is a {}, not a byte string", field, cbor::typeNameOf(item));
  return *bytes;
}

}  // namespace

Result<Sign1Message> Sign1Message::decode(std::span<const uint8_t> bytes) {
  Sign1Message m;
  ASSIGN_OR_RETURN(cbor::RawArray raw, cbor::splitArray(bytes));
  // A message may be untagged; any tag other than kTagSign1 is refused.
  if (raw.tag && *raw.tag != kTagSign1) return failf("unexpected CBOR tag {} on COSE_Sign1", *raw.tag);
  if (!raw.items || raw.items->size() != 4) return fail("COSE_Sign1 must be an array of four items");
  const auto& items = *raw.items;
  ASSIGN_OR_RETURN(m.protectedBytes_, bytesField(items[0], "protected header"));
  ASSIGN_OR_RETURN(auto prot, decodeProtected(m.protectedBytes_));
  // The owning items are moved into m so that the values its HeaderMaps borrow stay alive as long
  // as the message.
  m.protectedItem_ = std::move(prot.first);
  m.protected_ = std::move(prot.second);
  ASSIGN_OR_RETURN(m.unprotectedItem_, cbor::decode(items[1]), "unprotected header");
  ASSIGN_OR_RETURN(m.unprotected_, HeaderMap::fromItem(m.unprotectedItem_.get()), "unprotected header");
  if (cbor::isNull(items[2])) return fail("detached payloads are not supported");
  ASSIGN_OR_RETURN(m.payload_, bytesField(items[2], "payload"));
  ASSIGN_OR_RETURN(m.signature_, bytesField(items[3], "signature"));
  return m;
}

Status Sign1Message::verify(std::span<const uint8_t> external, const Verifier& verifier) const {
  // Unlike Encrypt0, a protected algorithm is required here. A key with no alg never matches,
  // since an empty optional compares unequal to any value.
  ASSIGN_OR_RETURN(int64_t alg, protected_.algorithm());
  CoseKey key = verifier.Key();
  if (key.alg != alg) {
    return failf("algorithm mismatch: message {}, key {}", algorithmName(alg),
                 key.alg ? algorithmName(*key.alg) : std::string("(none)"));
  }
  // The head ends with the byte-string head for the payload, so head followed by payload_ forms
  // the whole Sig_structure.
  const cbor::Bytes head = sigStructureHead(protectedBytes_, external, payload_.size());
  const std::span<const uint8_t> pieces[] = {head, payload_};
  return verifier.Verify(pieces, signature_);
}

cbor::Bytes sigStructureHead(std::span<const uint8_t> protectedBytes, std::span<const uint8_t> external,
                             size_t payloadSize) {
  cbor::Bytes out;
  // 48 covers the fixed parts: one array head, one text head, the 10 bytes of "Signature1" and
  // three byte-string heads of up to 9 bytes each, 39 in all.
  out.reserve(protectedBytes.size() + external.size() + 48);
  cbor::appendArrayHead(out, 4);
  cbor::appendTextHead(out, kSignature1.size());
  out.insert(out.end(), kSignature1.begin(), kSignature1.end());
  for (auto field : {protectedBytes, external}) {
    cbor::appendBytesHead(out, field.size());
    out.insert(out.end(), field.begin(), field.end());
  }
  cbor::appendBytesHead(out, payloadSize);
  return out;
}

cbor::Bytes sigStructure(std::span<const uint8_t> protectedBytes, std::span<const uint8_t> external,
                         std::span<const uint8_t> payload) {
  cbor::Bytes out = sigStructureHead(protectedBytes, external, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Result<cbor::Bytes> writeSign1(std::span<const uint8_t> payload, EVP_PKEY* key, int64_t alg,
                               const Sign1Headers& headers, std::span<const uint8_t> external) {
  cbor::Bytes prot = encodeProtected(headers.protectedHeaders);
  // The full structure is built here, which copies the payload once into the bytes to be signed.
  ASSIGN_OR_RETURN(cbor::Bytes signature, signToBeSigned(key, alg, sigStructure(prot, external, payload)));
  cbor::Bytes out;
  cbor::Bytes unprot = encodeHeaderMap(headers.unprotectedHeaders);
  out.reserve(payload.size() + prot.size() + unprot.size() + signature.size() + 32);
  if (headers.tagged) {
    // encodeTag is given no item, so only the tag's head is added; the array follows it.
    cbor::Bytes tag = cbor::encodeTag(kTagSign1, {});
    out.insert(out.end(), tag.begin(), tag.end());
  }
  cbor::appendArrayHead(out, 4);
  cbor::appendBytesHead(out, prot.size());
  out.insert(out.end(), prot.begin(), prot.end());
  // The unprotected map is written as it is, not wrapped in a byte string like the protected
  // bucket.
  out.insert(out.end(), unprot.begin(), unprot.end());
  cbor::appendBytesHead(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  cbor::appendBytesHead(out, signature.size());
  out.insert(out.end(), signature.begin(), signature.end());
  return out;
}

}  // namespace rix::common::cose
