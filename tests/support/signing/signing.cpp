/*
 * Turns the test PKI files into signing material. loadSigner and pkiCertificate read PEM files
 * named by stem. generateKey makes fresh P-256 or Ed25519 keys, issueCertificate has a PKI CA sign
 * a new leaf for such a key, and trustTestRoot points OpenSSL's trust environment at the PKI.
 * Unreadable files, failed key generation and failed signing throw std::runtime_error.
 */
#include "support/signing/signing.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/cose/pem.h"
#include "support/pki.h"

namespace rix::testing {
namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file usually means the test PKI has not been generated, so the error names the path.
  if (!in) throw std::runtime_error("missing test PKI file " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The stem is extended to two files, e.g. "signer-ec256" reads signer-ec256.key.pem and
// signer-ec256.chain.pem.
TestSigner loadSigner(const std::string& stem) {
  auto key = common::cose::privateKeyFromPem(slurp(pkiFile(stem + ".key.pem")));
  auto chain = common::cose::certificatesFromPem(slurp(pkiFile(stem + ".chain.pem")));
  if (!key || !chain) throw std::runtime_error("unreadable test PKI signer " + stem);
  return TestSigner{std::move(*key), std::move(*chain)};
}

std::vector<uint8_t> pkiCertificate(const std::string& stem) {
  auto certs = common::cose::certificatesFromPem(slurp(pkiFile(stem + ".pem")));
  if (!certs) throw std::runtime_error("unreadable test PKI certificate " + stem);
  // Only the first certificate in the file is returned.
  return certs->front();
}

common::ossl::PkeyPtr generateKey(const std::string& kind) {
  // Any kind other than "ed25519" gets an EC key on P-256.
  EVP_PKEY* key = kind == "ed25519" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")
                                    : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (key == nullptr) throw std::runtime_error("key generation failed");
  return common::ossl::PkeyPtr(key);
}

std::vector<uint8_t> issueCertificate(const CertificateSpec& setup, EVP_PKEY* key, const std::string& issuer) {
  using common::ossl::X509Ptr;
  std::vector<uint8_t> issuerDer = pkiCertificate(issuer);
  const unsigned char* p = issuerDer.data();
  X509Ptr ca(d2i_X509(nullptr, &p, static_cast<long>(issuerDer.size())));
  auto caKey = common::cose::privateKeyFromPem(slurp(pkiFile(issuer + ".key.pem")));
  if (!ca || !caKey) throw std::runtime_error("unreadable test PKI issuer " + issuer);

  X509Ptr cert(X509_new());
  X509_set_version(cert.get(), X509_VERSION_3);
  // std::rand() is at least 0, so the serial is at least 1.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::rand()) + 1);
  // Valid from 86400 s (one day) before now until 365 × 86400 s (one year) after.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 86400);
  X509_NAME* name = X509_get_subject_name(cert.get());
  for (const auto& [field, value] : setup.subject) {
    X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()), -1, 0);
  }
  // The issuer name is the CA's subject. The context names the CA as issuer, so extensions can
  // refer to it.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
  X509_set_pubkey(cert.get(), key);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, ca.get(), cert.get(), nullptr, nullptr, 0);
  auto add = [&](int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  };
  add(NID_basic_constraints, "critical,CA:FALSE");
  if (setup.codeSigning) add(NID_ext_key_usage, "codeSigning");
  // Ed25519 keys sign without a separate digest.
  const EVP_MD* md = EVP_PKEY_get_base_id(caKey->get()) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
  if (X509_sign(cert.get(), caKey->get(), md) <= 0) throw std::runtime_error("certificate signing failed");
  unsigned char* der = nullptr;
  int len = i2d_X509(cert.get(), &der);
  std::vector<uint8_t> out(der, der + len);
  OPENSSL_free(der);
  return out;
}

void trustTestRoot() {
  // The final 1 overwrites any value already set in the process environment.
  setenv("SSL_CERT_FILE", pkiFile("root.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", pkiDir().c_str(), 1);
}

TestKey makePayloadKey() {
  TestKey k;
  k.bytes.resize(32);
  RAND_bytes(k.bytes.data(), 32);
  // Base64 of 32 bytes takes ceil(32/3) = 11 groups of 4, so 44 characters. The last group holds 2
  // bytes and ends with one '='.
  unsigned char text[45];  // 44 characters and a terminator
  EVP_EncodeBlock(text, k.bytes.data(), 32);
  k.base64.assign(reinterpret_cast<char*>(text), 44);
  return k;
}

}  // namespace rix::testing
