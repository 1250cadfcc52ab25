// Owners for the OpenSSL objects this package holds, and the text of the
// error OpenSSL last queued.
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

namespace rix::common::cose {

template <auto Free>
struct OsslFree {
  template <typename T>
  void operator()(T* p) const { Free(p); }
};

using X509Ptr = std::unique_ptr<X509, OsslFree<X509_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, OsslFree<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OsslFree<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, OsslFree<EVP_MD_CTX_free>>;
using MdPtr = std::unique_ptr<EVP_MD, OsslFree<EVP_MD_free>>;
struct OsslBytesFree {
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
};
using OsslBytesPtr = std::unique_ptr<unsigned char, OsslBytesFree>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, OsslFree<EVP_CIPHER_CTX_free>>;

// The reason of the latest queued OpenSSL error, or `fallback` when the
// queue is empty; the queue is cleared either way.
std::string opensslError(std::string_view fallback);

// A new reference to `key`.
PkeyPtr shareKey(EVP_PKEY* key);

}  // namespace rix::common::cose
