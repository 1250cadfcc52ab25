// Signers of the test PKI for tests that write COSE messages and payloads.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/ossl/owners.h"

namespace rix::testing {

struct TestSigner {
  common::ossl::PkeyPtr key;
  std::vector<std::vector<uint8_t>> chain;  // DER, leaf first
};

// The key and chain of a test PKI signer, e.g. "signer-ec256"; throws when
// the PKI has not been made.
TestSigner loadSigner(const std::string& stem);
// A certificate issued on the spot for `key` by a test PKI CA ("intermediate"
// or "root"), valid from a day ago for a year, for code signing.
struct CertificateSpec {
  std::vector<std::pair<std::string, std::string>> subject;  // ("O", "Acme"), ("CN", "x")
  bool codeSigning = true;
};
std::vector<uint8_t> issueCertificate(const CertificateSpec& setup, EVP_PKEY* key, const std::string& issuer = "intermediate");
// A fresh key: "ec256", "ed25519".
common::ossl::PkeyPtr generateKey(const std::string& kind);
// The DER of a test PKI certificate, e.g. "intermediate".
std::vector<uint8_t> pkiCertificate(const std::string& stem);

// Points OpenSSL's default trust store (SSL_CERT_FILE) at the test root.
void trustTestRoot();
// A random 32-byte payload key and its standard base64 text.
struct TestKey {
  std::vector<uint8_t> bytes;
  std::string base64;
};
TestKey makePayloadKey();

}  // namespace rix::testing
