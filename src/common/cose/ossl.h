// Owners for the OpenSSL objects this package holds, and the text of the
// error OpenSSL last queued.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/ossl/owners.h"

namespace rix::common::cose {

using ossl::CipherCtxPtr;
using ossl::MdCtxPtr;
using ossl::MdPtr;
using ossl::PkeyCtxPtr;
using ossl::PkeyPtr;
using ossl::X509Ptr;
using OsslBytesPtr = ossl::BytesPtr;
template <auto Free>
using OsslFree = ossl::Deleter<Free>;

// The reason of the latest queued OpenSSL error, or `fallback` when the
// queue is empty; the queue is cleared either way.
std::string opensslError(std::string_view fallback);

// A new reference to `key`.
PkeyPtr shareKey(EVP_PKEY* key);

}  // namespace rix::common::cose
