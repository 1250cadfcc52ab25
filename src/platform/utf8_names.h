// File names as UTF-8 for libraries that convert names by the C library's
// locale (the archive library does): while the object lives, the calling
// thread's character type is UTF-8, so such a library neither refuses nor
// mangles a name beyond ASCII whatever locale the program runs in.
#pragma once

namespace rix::platform {

class ScopedUtf8Names {
 public:
  ScopedUtf8Names();
  ~ScopedUtf8Names();
  ScopedUtf8Names(const ScopedUtf8Names&) = delete;
  ScopedUtf8Names& operator=(const ScopedUtf8Names&) = delete;

 private:
  void* previous_ = nullptr;
  void* own_ = nullptr;
};

}  // namespace rix::platform
