// An HTTP status outside the range a caller accepts, as an error: its text
// is "HTTP <code>" and callers find the code through any wrapping with
// errors::as<HttpStatusError>(err).
#pragma once

#include "common/errors/errors.h"

namespace rix::common::http {

struct HttpStatusError {
  int Code = 0;
};

Error httpStatusError(int code);

}  // namespace rix::common::http
