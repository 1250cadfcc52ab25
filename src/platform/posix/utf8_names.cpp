#include "platform/utf8_names.h"

#include <locale.h>

namespace rix::platform {

// Names on this system are bytes, UTF-8 by convention. Without the UTF-8
// locale (a minimal system) nothing changes.
ScopedUtf8Names::ScopedUtf8Names() {
  locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return;
  own_ = utf8;
  previous_ = ::uselocale(utf8);
}

ScopedUtf8Names::~ScopedUtf8Names() {
  if (own_ == nullptr) return;
  ::uselocale(static_cast<locale_t>(previous_));
  ::freelocale(static_cast<locale_t>(own_));
}

}  // namespace rix::platform
