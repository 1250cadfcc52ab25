/*
 * Reads and opens signed worker payloads. A file is read whole and checked as a COSE_Sign1
 * envelope against the allowed signers, and its signed content (layer 2) is located inside the
 * same buffer. ParseWith then decrypts that region in place with the payload key, unwraps a CBOR
 * byte string and moves the JavaScript source to the front of the buffer. The other entry points
 * stop after verification and copy layer 2 out, or decrypt bytes already in memory; IsPayloadPath
 * judges the file name the system would open.
 */
#include "payload/payload.h"

#include <cstring>

#include "build/build_config.h"
#include "common/cose/cbor.h"
#include "common/cose/verify_sign1.h"
#include "common/errors/format.h"
#include "common/settings/snapshot.h"
#include "common/text/text.h"
#include "common/verify/signers.h"
#include "payload/key.h"
#include "platform/path_style.h"
#include "platform/read_file.h"

namespace rix::sync::payload {
namespace {

using common::errors::fail;
using common::errors::failf;
using common::errors::quote;
using common::text::bytesOf;

// The text after the last separator of either system.
std::string_view baseName(std::string_view path) {
  // This is used only to name the file in error messages.
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The allowed-signer rule, then the envelope; the layer-2 bytes stay in place.
Result<std::span<const uint8_t>> verifyInPlace(std::span<const uint8_t> bytes,
                                               const std::vector<std::string>& allowedSigners) {
  return common::cose::VerifySign1InPlace(bytes, common::verify::EffectiveAllowedSigners(allowedSigners));
}

// A payload file read whole, with its verified layer 2 located inside it.
struct VerifiedFile {
  std::string content;
  // An offset and length are kept rather than a span, so layer2 stays right after the VerifiedFile
  // and its string are moved.
  size_t offset = 0;
  size_t length = 0;

  std::span<uint8_t> layer2() { return {reinterpret_cast<uint8_t*>(content.data()) + offset, length}; }
};

Result<VerifiedFile> readVerified(std::string_view path, const std::vector<std::string>& allowedSigners) {
  std::string_view trimmed = common::text::trimSpace(path);
  if (trimmed.empty()) return fail("worker path is empty");
  // The name is checked before anything is read from disk.
  if (!IsPayloadPath(trimmed)) return failf("worker path {} is not a .dll payload", quote(trimmed));
  const std::string name = quote(baseName(trimmed));
  VerifiedFile file;
  ASSIGN_OR_RETURN(file.content, platform::ReadFile(platform::pathFromUtf8(trimmed)), "worker payload " + name);
  ASSIGN_OR_RETURN(std::span<const uint8_t> layer2, verifyInPlace(bytesOf(file.content), allowedSigners),
                   "untrusted sync worker " + name);
  // The verified span points into content, so its distance from the start is its offset.
  file.offset = static_cast<size_t>(layer2.data() - reinterpret_cast<const uint8_t*>(file.content.data()));
  file.length = layer2.size();
  return file;
}

Result<std::span<uint8_t>> decryptInPlace(std::span<uint8_t> layer2, std::string_view keyText) {
  ASSIGN_OR_RETURN(common::cose::Aead aead, getEncryptor(keyText));
  return aead.DecryptInPlace(layer2, bytesOf(kExternalAAD));
}

}  // namespace

std::string_view OpenedFileName(std::string_view path, bool windowsRules) {
  const size_t separator = windowsRules ? path.find_last_of("/\\") : path.rfind('/');
  std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
  if (!windowsRules) return name;
  // "C:news.dll" is news.dll in the drive's current directory.
  if (separator == std::string_view::npos && name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.remove_prefix(2);
  }
  // Everything from the first ':' is dropped, so "a.dll:x" names the file "a.dll".
  name = name.substr(0, name.find(':'));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}

bool IsPayloadPath(std::string_view path, bool windowsRules) {
  const std::string_view name = OpenedFileName(path, windowsRules);
  // The comparison ignores case, so "NEWS.DLL" passes; a name of just ".dll" also passes.
  return name.size() >= 4 && common::text::equalFold(name.substr(name.size() - 4), ".dll");
}

bool IsPayloadPath(std::string_view path) { return IsPayloadPath(path, platform::WindowsPathRules()); }

Result<std::string> Parse(std::string_view path) {
  // This uses the signers from the current settings snapshot and the key built into the tool.
  return ParseWith(path, common::settings::Current()->AllowedSigners, build::kPayloadKey);
}

Result<std::string> ParseWith(std::string_view path, const std::vector<std::string>& allowedSigners,
                              std::string_view keyText) {
  // The file's buffer holds every layer in turn: the signed bytes, the
  // plaintext decrypted over the ciphertext, and at last the source.
  ASSIGN_OR_RETURN(VerifiedFile file, readVerified(path, allowedSigners));
  ASSIGN_OR_RETURN(std::span<uint8_t> plaintext, decryptInPlace(file.layer2(), keyText),
                   "decrypt payload " + quote(path));
  ASSIGN_OR_RETURN(std::span<uint8_t> source, common::cose::cbor::decodeByteString(plaintext),
                   "decode payload cbor " + quote(path));
  // An empty byte string is refused even though it decoded.
  if (source.empty()) return failf("payload {} contains empty JavaScript source", quote(path));
  std::string& text = file.content;
  // The source lies inside the same buffer, so the overlapping move needs memmove.
  std::memmove(text.data(), source.data(), source.size());
  text.resize(source.size());
  return std::move(text);
}

Result<std::vector<uint8_t>> verifyWorkerDLL(std::string_view path, const std::vector<std::string>& allowedSigners) {
  ASSIGN_OR_RETURN(VerifiedFile file, readVerified(path, allowedSigners));
  std::span<const uint8_t> layer2 = file.layer2();
  // The copy is still the encrypted layer 2.
  return std::vector<uint8_t>(layer2.begin(), layer2.end());
}

Result<std::vector<uint8_t>> verifySignedWorkerPayload(std::span<const uint8_t> bytes,
                                                       const std::vector<std::string>& allowedSigners) {
  ASSIGN_OR_RETURN(std::span<const uint8_t> layer2, verifyInPlace(bytes, allowedSigners));
  return std::vector<uint8_t>(layer2.begin(), layer2.end());
}

Result<std::vector<uint8_t>> DecryptCBOR(std::span<const uint8_t> bytes, std::string_view keyText) {
  ASSIGN_OR_RETURN(common::cose::Aead aead, getEncryptor(keyText));
  // The input bytes are const, so unlike ParseWith nothing is decrypted in place.
  return aead.Decrypt(bytes, bytesOf(kExternalAAD));
}

}  // namespace rix::sync::payload
