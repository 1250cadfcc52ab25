/*
 * Requiring forms of Open and Function: a failure goes to exitMissing, which never returns, so
 * callers always get a usable value.
 */
#include "platform/shared_library.h"

namespace rix::platform {

SharedLibrary SharedLibrary::Require(const char* fileName) {
  auto library = Open(fileName);
  if (!library) exitMissing(library.error());
  return *std::move(library);
}

void* SharedLibrary::requireAddress(const char* name) const {
  auto address = Function(name);
  if (!address) exitMissing(address.error());
  return *address;
}

}  // namespace rix::platform
