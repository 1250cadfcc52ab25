// Verify-cache records come from a registry other programs can write. The
// input is a record as the registry would hand it over: entries of a value
// name index (1 byte), a registry type (1 byte), a length (2 bytes, little
// endian) and that many bytes of data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/registry/value.h"
#include "common/verifycache/key.h"
#include "common/verifycache/record_io.h"
#include "common/verifycache/records.h"
#include "platform/registry_value.h"

namespace {

using namespace rix::common;
namespace regtype = rix::platform::regtype;

constexpr std::string_view kNames[] = {"Path", "Size", "Mtime", "Thumbprint", "Digest", "VolumeSerial",
                                       "FileID", "USN", "Sig", "Version", "Other"};

// A P-256 public key whose private half was thrown away: nothing may verify.
constexpr std::uint8_t kPoint[64] = {
    0xfb, 0x99, 0xd6, 0xc1, 0x11, 0xa0, 0x9a, 0xe6, 0x00, 0x82, 0x30, 0x94, 0xfa, 0xff, 0x92, 0xc4,
    0x3c, 0xcd, 0x34, 0xe6, 0x5b, 0xcb, 0xe7, 0xc6, 0xe5, 0xbf, 0x85, 0x2f, 0xa5, 0xc3, 0xd6, 0x35,
    0x04, 0x3b, 0x6f, 0x8c, 0x4f, 0x81, 0x51, 0x71, 0x0a, 0xb4, 0x30, 0x59, 0xec, 0xa2, 0x05, 0x3c,
    0xc4, 0xc9, 0xfe, 0xa5, 0x5e, 0x84, 0x14, 0x26, 0x4f, 0x48, 0x04, 0x5d, 0xfe, 0xb8, 0x61, 0xba};

// What the registry layer makes of a raw value.
registry::Value toValue(const rix::platform::RegistryValue& raw) {
  switch (raw.type) {
    case regtype::kSz:
    case regtype::kExpandSz:
      return rix::platform::decodeString(raw.data);
    case regtype::kMultiSz:
      return rix::platform::decodeMultiString(raw.data);
    case regtype::kDword:
    case regtype::kQword:
      if (auto n = rix::platform::decodeInteger(raw)) return *n;
      [[fallthrough]];
    default:
      return registry::Bytes(raw.data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  registry::ValueMap values;
  for (size_t at = 0; at + 4 <= size;) {
    const std::string_view name = kNames[data[at] % std::size(kNames)];
    const rix::platform::RegistryValue raw{data[at + 1] % 12u, {}};
    const size_t length = std::min<size_t>(data[at + 2] | (data[at + 3] << 8), size - at - 4);
    rix::platform::RegistryValue value = raw;
    value.data.assign(data + at + 4, data + at + 4 + length);
    values.insert_or_assign(std::string(name), toValue(value));
    at += 4 + length;
  }

  (void)verifycache::entryUint64(values, "Version");
  const bool identity = verifycache::internal::hasSecurityState(values);
  const verifycache::Bytes sig = verifycache::internal::entrySignature(values);
  auto facts = verifycache::internal::storedFacts(values);
  if (!facts) return 0;
  const std::string payload = verifycache::canonicalPayload(*facts);
  const std::string script = verifycache::canonicalScriptPayload(*facts);
  if (!payload.starts_with("v3\n") || !script.starts_with("v1-script\n")) std::abort();
  if (identity && facts->fileId != verifycache::entryUint64(values, "FileID")) std::abort();

  verifycache::Bytes blob = {0x45, 0x43, 0x53, 0x31, 0x20, 0x00, 0x00, 0x00};
  blob.insert(blob.end(), std::begin(kPoint), std::end(kPoint));
  if (verifycache::verifyCacheSignature(blob, verifycache::asBytes(payload), sig)) std::abort();
  if (verifycache::verifyCacheSignature(blob, verifycache::asBytes(script), sig)) std::abort();
  return 0;
}
