/*
 * Reads a private key and a certificate chain from PEM text through read-only memory BIOs over the
 * caller's text. Each certificate is re-encoded as DER and copied out of OpenSSL's buffer.
 */
#include "common/cose/pem.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

namespace rix::common::cose {

using errors::fail;

namespace {

ossl::BioPtr readerOf(std::string_view text) {
  // The memory BIO reads the caller's text without copying it, so the text must outlive the BIO.
  return ossl::BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

}  // namespace

Result<ossl::PkeyPtr> privateKeyFromPem(std::string_view pem) {
  ossl::BioPtr bio = readerOf(pem);
  ossl::PkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) return fail("no private key in PEM data: " + opensslError("unreadable"));
  return key;
}

Result<std::vector<cbor::Bytes>> certificatesFromPem(std::string_view pem) {
  ossl::BioPtr bio = readerOf(pem);
  std::vector<cbor::Bytes> out;
  while (bio) {
    ossl::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) break;
    unsigned char* der = nullptr;
    int len = i2d_X509(cert.get(), &der);
    if (len <= 0) return fail("unencodable certificate: " + opensslError("unknown error"));
    // Frees the buffer that i2d_X509 allocated once its bytes have been copied on the next line.
    ossl::BytesPtr owner(der);
    out.emplace_back(der, der + len);
  }
  // Running out of PEM blocks ends the loop with a queued "no start line".
  unsigned long last = ERR_peek_last_error();
  ERR_clear_error();
  if (out.empty()) return fail("no certificate in PEM data");
  // A stop for any other reason means a block was present but unreadable. For example, two good
  // certificates followed by a corrupt one still fail the whole call.
  if (ERR_GET_REASON(last) != PEM_R_NO_START_LINE && last != 0) return fail("malformed certificate in PEM data");
  return out;
}

}  // namespace rix::common::cose
