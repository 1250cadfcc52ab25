// Algorithms taken from OpenSSL's providers once per process. Each fetch
// looks its name up under locks; for a payload that costs more than the
// public-key step of its signature check.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <string_view>

namespace rix::common::cose {

// The digest named `name` ("SHA256"), or nullptr when no provider has it.
const EVP_MD* fetchedDigest(std::string_view name);
// AES in Galois/Counter Mode for a key of `keyBytes` bytes (16, 24 or 32),
// or nullptr when no provider has it.
const EVP_CIPHER* fetchedGcm(size_t keyBytes);

}  // namespace rix::common::cose
