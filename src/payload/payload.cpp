#include "payload/payload.h"

#include "build/build_config.h"
#include "common/cose/cbor.h"
#include "common/cose/verify_sign1.h"
#include "common/errors/format.h"
#include "common/text/text.h"
#include "common/verify/signers.h"
#include "payload/key.h"
#include "platform/read_file.h"

namespace rix::sync::payload {
namespace {

using common::errors::fail;
using common::errors::failf;
using common::errors::quote;

// The text after the last separator of either system.
std::string_view baseName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool hasPayloadExtension(std::string_view path) {
  std::string_view name = baseName(path);
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && common::text::toLower(name.substr(dot)) == ".dll";
}

std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The content of the one CBOR byte string that `plaintext` holds.
Result<std::string> byteStringText(std::span<const uint8_t> plaintext) {
  namespace cbor = common::cose::cbor;
  ASSIGN_OR_RETURN(cbor::Item item, cbor::decode(plaintext));
  auto bytes = cbor::asBytes(item.get());
  if (!bytes) return failf("CBOR {} is not a byte string", cbor::typeName(item.get()));
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

Result<std::string> Parse(std::string_view path) {
  // The allowed_signers setting joins here with the settings record; until
  // then an empty setting stands, which trusts the default organisations.
  return ParseWith(path, {}, build::kPayloadKey);
}

Result<std::string> ParseWith(std::string_view path, const std::vector<std::string>& allowedSigners,
                              std::string_view keyText) {
  ASSIGN_OR_RETURN(std::vector<uint8_t> verified, verifyWorkerDLL(path, allowedSigners));
  ASSIGN_OR_RETURN(std::vector<uint8_t> plaintext, DecryptCBOR(verified, keyText), "decrypt payload " + quote(path));
  ASSIGN_OR_RETURN(std::string source, byteStringText(plaintext), "decode payload cbor " + quote(path));
  if (source.empty()) return failf("payload {} contains empty JavaScript source", quote(path));
  return source;
}

Result<std::vector<uint8_t>> verifyWorkerDLL(std::string_view path, const std::vector<std::string>& allowedSigners) {
  std::string_view trimmed = common::text::trimSpace(path);
  if (trimmed.empty()) return fail("worker path is empty");
  if (!hasPayloadExtension(trimmed)) return failf("worker path {} is not a .dll payload", quote(trimmed));
  const std::string name = quote(baseName(trimmed));
  ASSIGN_OR_RETURN(std::string content, platform::ReadFile(std::string(trimmed)), "worker payload " + name);
  ASSIGN_OR_RETURN(std::vector<uint8_t> verified, verifySignedWorkerPayload(bytesOf(content), allowedSigners),
                   "untrusted sync worker " + name);
  return verified;
}

Result<std::vector<uint8_t>> verifySignedWorkerPayload(std::span<const uint8_t> bytes,
                                                       const std::vector<std::string>& allowedSigners) {
  return common::cose::VerifySign1(bytes, common::verify::EffectiveAllowedSigners(allowedSigners));
}

Result<std::vector<uint8_t>> DecryptCBOR(std::span<const uint8_t> bytes, std::string_view keyText) {
  ASSIGN_OR_RETURN(common::cose::Aead aead, getEncryptor(keyText));
  return aead.Decrypt(bytes, bytesOf(kExternalAAD));
}

}  // namespace rix::sync::payload
