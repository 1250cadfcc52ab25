#include "platform/host_name.h"

#include <idn2.h>

#include <memory>

#include "platform/shared_library.h"

namespace rix::platform {
namespace {

// libidn2 (and the Unicode library it brings) is opened by the first
// international name, not at every start of every program that checks URLs.
struct Idn2Api {
  decltype(&::idn2_lookup_u8) lookup_u8;
  decltype(&::idn2_free) free;
  decltype(&::idn2_strerror) strerror;
};

Status fillIdn2Api(const SharedLibrary& library, Idn2Api& table) {
  TRY(library.resolve(table.lookup_u8, "idn2_lookup_u8"));
  TRY(library.resolve(table.free, "idn2_free"));
  TRY(library.resolve(table.strerror, "idn2_strerror"));
  return {};
}

const Result<Idn2Api>& loadIdn2() { return LoadOnce<Idn2Api, fillIdn2Api>(SYNC_IDN2_FILE); }

struct FreeIdn2 {
  void operator()(char* p) const { loadIdn2()->free(p); }
};
using Idn2Text = std::unique_ptr<char, FreeIdn2>;

int toAscii(const Idn2Api& idn2, const std::string& name, int flags, Idn2Text& out) {
  char* converted = nullptr;
  int rc = idn2.lookup_u8(reinterpret_cast<const uint8_t*>(name.c_str()), reinterpret_cast<uint8_t**>(&converted),
                          flags);
  out.reset(converted);
  return rc;
}

}  // namespace

Result<std::string> HostNameToAscii(const std::string& host) {
  const Result<Idn2Api>& idn2 = loadIdn2();
  if (!idn2) return std::unexpected(idn2.error());
  // Non-transitional processing first, then transitional, as the client's
  // resolver does.
  Idn2Text ascii;
  int rc = toAscii(*idn2, host, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, ascii);
  if (rc != IDN2_OK) rc = toAscii(*idn2, host, IDN2_TRANSITIONAL, ascii);
  if (rc != IDN2_OK) return std::unexpected(Error(idn2->strerror(rc), common::errors::Kind::InvalidArgument));
  return std::string(ascii.get());
}

}  // namespace rix::platform
