/*
 * Gives the ASCII name a host is looked up under: all-ASCII text passes unchanged, anything else
 * goes through platform::HostNameToAscii, and its failures come back as invalid names or as
 * wrapped errors.
 */
#include "common/urlguard/lookup_name.h"

#include <algorithm>

#include "common/errors/format.h"
#include "platform/host_name.h"

namespace rix::common::urlguard::internal {

Result<std::string> lookupName(std::string_view host) {
  if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(host);
  }
  std::string name(host);
  if (name.find('\0') != std::string::npos) {
    return errors::fail(Error(fmt::format("host {} holds a NUL character", errors::quote(host)),
                              errors::Kind::InvalidArgument));
  }
  Result<std::string> ascii = platform::HostNameToAscii(name);
  if (ascii) return ascii;
  // An InvalidArgument failure means the name has no international form and keeps that kind; any
  // other failure is wrapped with its original error.
  if (ascii.error().kind() == errors::Kind::InvalidArgument) {
    return errors::fail(Error(
        fmt::format("host {} is not a valid international name: {}", errors::quote(host), ascii.error().message()),
        errors::Kind::InvalidArgument));
  }
  return errors::fail(errors::wrapAs(fmt::format("host {} cannot be converted", errors::quote(host)), ascii.error()));
}

}  // namespace rix::common::urlguard::internal
