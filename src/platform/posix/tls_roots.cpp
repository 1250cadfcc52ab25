/*
 * Adds OpenSSL's default certificate locations to the given store; true on success.
 */
#include "platform/tls_roots.h"

namespace rix::platform {

bool addSystemTlsRoots(X509_STORE* store) { return X509_STORE_set_default_paths(store) == 1; }

}  // namespace rix::platform
