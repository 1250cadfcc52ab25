#include "common/urlguard/lookup_name.h"

#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "common/errors/format.h"

namespace rix::common::urlguard::internal {
namespace {

struct FreeIdn2 {
  void operator()(char* p) const { idn2_free(p); }
};
using Idn2Text = std::unique_ptr<char, FreeIdn2>;

int toAscii(const std::string& name, int flags, Idn2Text& out) {
  char* converted = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(name.c_str()), reinterpret_cast<uint8_t**>(&converted),
                          flags);
  out.reset(converted);
  return rc;
}

}  // namespace

Result<std::string> lookupName(std::string_view host) {
  if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(host);
  }
  std::string name(host);
  if (name.find('\0') != std::string::npos) {
    return errors::fail(Error(fmt::format("host {} holds a NUL character", errors::quote(host)),
                              errors::Kind::InvalidArgument));
  }
  // Non-transitional processing first, then transitional, as the client's
  // resolver does.
  Idn2Text ascii;
  int rc = toAscii(name, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, ascii);
  if (rc != IDN2_OK) rc = toAscii(name, IDN2_TRANSITIONAL, ascii);
  if (rc != IDN2_OK) {
    return errors::fail(Error(
        fmt::format("host {} is not a valid international name: {}", errors::quote(host), idn2_strerror(rc)),
        errors::Kind::InvalidArgument));
  }
  return std::string(ascii.get());
}

}  // namespace rix::common::urlguard::internal
