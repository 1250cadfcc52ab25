// The ASCII form under which the HTTP client looks a host name up: an
// internationalised name is mapped and converted the way the client's own
// resolver converts it, so the guard judges the host that is reached.
#pragma once

#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::common::urlguard::internal {

// ASCII text is returned as it is; other text is mapped (width, case,
// ideographic full stops) and converted to punycode labels. Fails when the
// name has no such form.
[[nodiscard]] Result<std::string> lookupName(std::string_view host);

}  // namespace rix::common::urlguard::internal
