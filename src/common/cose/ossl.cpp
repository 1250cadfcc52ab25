#include "common/cose/ossl.h"

#include <openssl/err.h>

namespace rix::common::cose {

std::string opensslError(std::string_view fallback) {
  // The latest error is the closest to the failed call.
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  const char* reason = ERR_reason_error_string(code);
  if (reason == nullptr) return std::string(fallback);
  return reason;
}

ossl::PkeyPtr shareKey(EVP_PKEY* key) {
  EVP_PKEY_up_ref(key);
  return ossl::PkeyPtr(key);
}

}  // namespace rix::common::cose
