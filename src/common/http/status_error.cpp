/*
 * Builds an "HTTP <code>" error carrying the code as an HttpStatusError detail.
 */
#include "common/http/status_error.h"

#include <fmt/format.h>

namespace rix::common::http {

using errors::fail;
using errors::failf;

Error httpStatusError(int code) {
  return Error::withDetail(fmt::format("HTTP {}", code), HttpStatusError{code});
}

}  // namespace rix::common::http
