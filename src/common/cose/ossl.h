// The text of the error OpenSSL last queued, and shared key references.
// The owner types are those of common/ossl.
#pragma once

#include <string>
#include <string_view>

#include "common/ossl/owners.h"

namespace rix::common::cose {

// The reason of the latest queued OpenSSL error, or `fallback` when the
// queue is empty; the queue is cleared either way.
std::string opensslError(std::string_view fallback);

// A new reference to `key`.
ossl::PkeyPtr shareKey(EVP_PKEY* key);

}  // namespace rix::common::cose
