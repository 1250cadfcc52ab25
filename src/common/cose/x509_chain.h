// The signer's certificate chain of a COSE_Sign1: where it is carried
// (x5chain and x5bag, RFC 9360), the time it is judged at, and its
// validation against the system's trusted roots for code signing.
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <vector>

#include "common/cose/headers.h"
#include "common/cose/ossl.h"
#include "common/errors/errors.h"

namespace rix::common::cose {

// Leaf first.
using CertChain = std::vector<ossl::X509Ptr>;

// Searches the unprotected header, then the protected one, for label 33
// and then label 32; the first non-empty chain wins. No chain at all is an
// empty result, not an error.
[[nodiscard]] Result<CertChain> x509ChainFromHeaders(const HeaderMap& protectedHeader,
                                                     const HeaderMap& unprotectedHeader);
// One DER certificate in a byte string, or an array of them.
[[nodiscard]] Result<CertChain> certificatesFromHeaderValue(const cbor_item_t* value);

// Validates the chain as a code-signing path to a root of OpenSSL's
// default trust store (SSL_CERT_FILE and SSL_CERT_DIR apply, see
// trust_store.h), at chainVerifyTime, without revocation checks. A chain
// that validated before against the same roots passes again without the
// path's signatures being checked, while that time stays inside the
// validity of every certificate of its path.
[[nodiscard]] Status verifyX509Chain(const CertChain& chain, const HeaderMap& protectedHeader,
                                     const HeaderMap& unprotectedHeader);

// The issued-at time when it is plausible for the leaf (within its validity
// widened by five minutes), else a time inside the leaf's validity: a
// payload signed while its certificate was valid keeps verifying.
std::chrono::sys_seconds chainVerifyTime(X509* leaf, const HeaderMap& protectedHeader,
                                         const HeaderMap& unprotectedHeader, std::chrono::sys_seconds now);
// The first header, in the given order, whose label 6 is a positive integer.
std::optional<std::chrono::sys_seconds> coseIssuedAt(std::initializer_list<const HeaderMap*> headers);

}  // namespace rix::common::cose
