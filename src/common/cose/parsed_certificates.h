// Certificates parsed from DER, kept for the life of the process. A
// process meets the same few signer chains again and again, and decoding a
// certificate's public key costs more than checking a signature with it.
#pragma once

#include <cstdint>
#include <span>

#include "common/errors/errors.h"
#include "common/ossl/owners.h"

namespace rix::common::cose {

// A reference to the certificate that fills `der`, shared with every
// caller that parsed the same bytes; an error when the bytes are not one
// DER certificate.
[[nodiscard]] Result<ossl::X509Ptr> parseCertificate(std::span<const uint8_t> der);

}  // namespace rix::common::cose
