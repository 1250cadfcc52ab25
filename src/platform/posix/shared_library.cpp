#include "platform/shared_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace rix::platform {
namespace {

using common::errors::fail;
using common::errors::Kind;

std::string loaderText() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

Result<SharedLibrary> SharedLibrary::Open(const char* fileName) {
  // RTLD_LOCAL: nothing of the library's joins the global namespace, so a
  // later library can never bind to it by accident.
  void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return fail(loaderText(), Kind::NotFound);
  return SharedLibrary(handle, fileName);
}

Result<void*> SharedLibrary::Function(const char* name) const {
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) return fail(fileName_ + ": undefined symbol: " + name, Kind::NotFound);
  return address;
}

// Straight to the descriptor: this runs where the console layer may not
// have been set up, and must never start a second failure of its own.
void SharedLibrary::exitMissing(const Error& e) {
  std::string line = "error while loading shared libraries: " + e.message() + "\n";
  for (std::string_view rest = line; !rest.empty();) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  std::_Exit(127);
}

}  // namespace rix::platform
