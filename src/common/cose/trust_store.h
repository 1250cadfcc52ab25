// The trusted roots that signer chains are judged against: OpenSSL's
// default certificate file and directory, which SSL_CERT_FILE and
// SSL_CERT_DIR select.
//
// Reading the roots costs far more than checking a chain, so they are read
// once, when first needed, and kept while both variables name the same
// places; a call that finds either set to another value (or set or unset)
// reads them afresh. The files themselves are not watched: new content at
// the same place is seen only after the variables change.
#pragma once

#include <cstdint>

#include "common/errors/errors.h"
#include "common/ossl/owners.h"

namespace rix::common::cose {

struct TrustedRoots {
  // Shared with other callers; safe to use from any thread. Roots that
  // cannot be read leave the store without them, so that chains fail.
  ossl::StorePtr store;
  // Changes whenever the roots are read afresh.
  uint64_t generation = 0;
};

[[nodiscard]] Result<TrustedRoots> trustedRoots();

}  // namespace rix::common::cose
