/*
 * Verifies signed COSE_Sign1 envelopes end to end. The steps run in order: decode, extract the
 * X.509 chain from the headers and validate it against the trusted roots, check the leaf's
 * organisation against the allowed signers, build a verifier from the leaf's key and the protected
 * algorithm, and check the signature. VerifySign1 copies the payload, whereas VerifySign1InPlace
 * returns a span into `signedBytes`, which must stay alive while that span is used.
 */
#include "common/cose/verify_sign1.h"

#include "common/cose/sign1.h"
#include "common/cose/x509_chain.h"
#include "common/errors/format.h"
#include "common/text/text.h"
#include "common/verify/signers.h"

namespace rix::common::cose {

using errors::fail;
using errors::failf;
namespace {

// Converts the entry to UTF-8 and trims spaces. An entry that cannot be converted gives an empty
// string, which the caller treats as having no organisation.
std::string nameEntryText(X509_NAME* name, int index) {
  X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
  unsigned char* utf8 = nullptr;
  int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
  if (len < 0) return {};
  ossl::BytesPtr owner(utf8);
  return std::string(text::trimSpace(std::string_view(reinterpret_cast<char*>(utf8), static_cast<size_t>(len))));
}

}  // namespace

std::string certificateOrganization(X509* certificate) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  if (subject == nullptr) return {};
  // Starting from -1 finds the first O entry. If that entry trims to empty, the result is empty
  // and there is no fallback to the CN.
  int index = X509_NAME_get_index_by_NID(subject, NID_organizationName, -1);
  if (index >= 0) return nameEntryText(subject, index);
  index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index >= 0) return nameEntryText(subject, index);
  return {};
}

Result<std::unique_ptr<Verifier>> verifierFromCertificate(X509* leaf, int64_t alg) {
  // The key stays owned by the certificate, so it is valid only while `leaf` is.
  EVP_PKEY* pub = X509_get0_pubkey(leaf);
  if (pub == nullptr) return fail(opensslError("unreadable public key"));
  switch (EVP_PKEY_get_base_id(pub)) {
    case EVP_PKEY_EC: {
      ASSIGN_OR_RETURN(CoseKey key, ec2KeyFromPublicKey(pub));
      // The protected algorithm replaces whatever the conversion set; newECDSAVerifier then
      // refuses it unless it belongs to the key's curve.
      key.alg = alg;
      return newECDSAVerifier(key);
    }
    case EVP_PKEY_RSA:
      return newRSAVerifier(pub, alg);
    default: {
      const char* type = EVP_PKEY_get0_type_name(pub);
      return failf("unsupported signing key type {}", type != nullptr ? type : "unknown");
    }
  }
}

Result<cbor::Bytes> VerifySign1(std::span<const uint8_t> signedBytes, const std::vector<std::string>& allowedSigners) {
  ASSIGN_OR_RETURN(std::span<const uint8_t> payload, VerifySign1InPlace(signedBytes, allowedSigners));
  return cbor::Bytes(payload.begin(), payload.end());
}

Result<std::span<const uint8_t>> VerifySign1InPlace(std::span<const uint8_t> signedBytes,
                                                    const std::vector<std::string>& allowedSigners) {
  ASSIGN_OR_RETURN(Sign1Message message, Sign1Message::decode(signedBytes), "invalid COSE Sign1 envelope");
  // No x5chain or x5bag header yields an empty chain rather than an error, hence the explicit
  // check that follows.
  ASSIGN_OR_RETURN(CertChain chain, x509ChainFromHeaders(message.protectedHeader(), message.unprotectedHeader()));
  if (chain.empty()) return fail("COSE Sign1 missing x5chain certificate");
  // The first certificate is taken as the leaf, both for chain validation and for the signer
  // checks below.
  TRY(verifyX509Chain(chain, message.protectedHeader(), message.unprotectedHeader()));

  X509* leaf = chain.front().get();
  std::string organization = certificateOrganization(leaf);
  if (organization.empty()) return fail("unable to resolve signer organization from certificate");
  // The organisation is matched before any signature work, so a signer that is not allowed is
  // refused even when its signature is good.
  if (!verify::IsAllowedSigner(organization, allowedSigners)) {
    return failf("signer {} is not allowed (allowed signers: {})", errors::quote(organization),
                 text::join(allowedSigners, ", "));
  }

  // The algorithm comes only from the protected header; an unprotected algorithm is never
  // consulted.
  ASSIGN_OR_RETURN(int64_t alg, message.protectedHeader().algorithm(), "COSE Sign1 missing algorithm");
  ASSIGN_OR_RETURN(std::unique_ptr<Verifier> verifier, verifierFromCertificate(leaf, alg));
  // No external data is added to the Sig_structure.
  TRY_CTX(message.verify({}, *verifier), "COSE Sign1 signature invalid");

  // Checked last, so an empty payload is refused even when it carries a valid signature.
  if (message.payload().empty()) return fail("COSE Sign1 payload is empty");
  return message.payload();
}

}  // namespace rix::common::cose
