#include "platform/utf8_names.h"

#include <locale.h>

#include <string>

namespace rix::platform {
namespace {

// What the thread had before: whether its locale was its own, and which.
struct SavedLocale {
  int threadMode;
  std::string ctype;
};

}  // namespace

// Narrow names here are in the locale's code page. The UTF-8 locale is set
// for this thread alone; a C runtime without one leaves everything as it was.
ScopedUtf8Names::ScopedUtf8Names() {
  const int mode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
  if (mode == -1) return;
  const char* current = setlocale(LC_CTYPE, nullptr);
  auto* saved = new SavedLocale{mode, current != nullptr ? current : "C"};
  if (setlocale(LC_CTYPE, ".UTF-8") == nullptr && setlocale(LC_CTYPE, ".65001") == nullptr) {
    _configthreadlocale(mode);
    delete saved;
    return;
  }
  own_ = saved;
}

ScopedUtf8Names::~ScopedUtf8Names() {
  if (own_ == nullptr) return;
  auto* saved = static_cast<SavedLocale*>(own_);
  setlocale(LC_CTYPE, saved->ctype.c_str());
  _configthreadlocale(saved->threadMode);
  delete saved;
}

}  // namespace rix::platform
