// PEM input for the tools that sign: a private key and a certificate chain.
#pragma once

#include <string_view>
#include <vector>

#include "common/cose/cbor.h"
#include "common/cose/ossl.h"
#include "common/errors/errors.h"

namespace rix::common::cose {

// The first private key of a PEM text (PKCS #8 or traditional, unencrypted).
[[nodiscard]] Result<ossl::PkeyPtr> privateKeyFromPem(std::string_view pem);
// Every certificate of a PEM text, in order, as DER; at least one.
[[nodiscard]] Result<std::vector<cbor::Bytes>> certificatesFromPem(std::string_view pem);

}  // namespace rix::common::cose
