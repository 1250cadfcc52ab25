// The roots the system trusts for TLS servers, which the HTTP client and
// the certificate check judge servers against: OpenSSL's default store on
// Linux (SSL_CERT_FILE and SSL_CERT_DIR select it), the system's root store
// on Windows. There OpenSSL's own default store is a directory fixed at
// build time, not the system's, and is never read.
#pragma once

#include <openssl/x509.h>

namespace rix::platform {

// Adds the system's TLS roots to `store`; false when none could be read.
bool addSystemTlsRoots(X509_STORE* store);

}  // namespace rix::platform
