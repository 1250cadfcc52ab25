// The exported public key and its fingerprint.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/text/text.h"
#include "common/verifycache/files.h"
#include "common/verifycache/key.h"
#include "platform/read_file.h"

namespace rix::common::verifycache {

using errors::fail;

namespace {

std::string fingerprintOf(std::span<const std::uint8_t> blob) {
  // The fingerprint is 64 lower-case hex digits of SHA-256 over the blob bytes.
  return fmt::format("{:02x}", fmt::join(hashPayload(blob), ""));
}

}  // namespace

Result<Bytes> exportECCPublicBlob(const platform::PersistedKey& key) {
  // The first call, with an empty buffer, only reports the size needed; the second fills the
  // buffer.
  ASSIGN_OR_RETURN(std::size_t size, key.exportPublicBlob({}));
  if (size == 0) return fail("NCryptExportKey returned empty public key blob");
  Bytes blob(size);
  ASSIGN_OR_RETURN(std::size_t written, key.exportPublicBlob(blob));
  // The blob is cut to the bytes actually written and never grows past the buffer.
  blob.resize(std::min(written, blob.size()));
  return blob;
}

Status exportPublicKey(const platform::PersistedKey& key, const std::filesystem::path& pubKeyPath) {
  if (!key.valid()) return fail("verify key handle is invalid");
  ASSIGN_OR_RETURN(Bytes blob, exportECCPublicBlob(key));
  TRY(internal::replaceFile(pubKeyPath, blob,
                            {"failed to write temporary public key", "failed to replace existing public key",
                             "failed to install public key"}));
  // The data root is the grandparent of the public key file: D/.verify/pubkey.cer gives D. The
  // fingerprint is written only after the key file is in place.
  return writePubKeyFingerprint(pubKeyPath.parent_path().parent_path().string(), blob);
}

Status writePubKeyFingerprint(std::string_view dataRoot, std::span<const std::uint8_t> blob) {
  const std::string text = fingerprintOf(blob) + "\n";
  // The empty remove message passes errors from removing the old fingerprint through unwrapped.
  return internal::replaceFile(PubKeyFingerprintPath(dataRoot), asBytes(text),
                               {"failed to write temporary pubkey fingerprint", "",
                                "failed to install pubkey fingerprint"});
}

Status assertPubKeyFingerprint(std::string_view dataRoot, std::span<const std::uint8_t> blob) {
  auto stored = platform::ReadFile(PubKeyFingerprintPath(dataRoot));
  if (!stored) {
    // A missing file gets its own message; any other read error is returned as it is.
    if (errors::isNotFound(stored.error())) return fail("pubkey fingerprint missing");
    return fail(stored.error());
  }
  // The stored text is trimmed and lower-cased, so upper-case hex or a missing trailing newline
  // still matches.
  if (text::asciiLower(text::trimSpace(*stored)) != fingerprintOf(blob)) return fail("pubkey fingerprint mismatch");
  return {};
}

Result<Bytes> loadTrustedPublicKey(std::string_view dataRoot) {
  ASSIGN_OR_RETURN(std::string content, platform::ReadFile(PubKeyPath(dataRoot)));
  // The file's raw bytes are returned only after they match the fingerprint.
  Bytes blob(content.begin(), content.end());
  TRY(assertPubKeyFingerprint(dataRoot, blob));
  return blob;
}

}  // namespace rix::common::verifycache
