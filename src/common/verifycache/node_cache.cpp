// Records of Node.js executables: written after the full signer policy
// passed, checked without it.
#include "common/errors/format.h"
#include "common/settings/snapshot.h"
#include "common/text/text.h"
#include "common/verify/authenticode.h"
#include "common/verify/signers.h"
#include "common/verify/thumbprint.h"
#include "common/verifycache/identity.h"
#include "common/verifycache/record_io.h"
#include "common/verifycache/records.h"
#include "platform/path_style.h"

namespace rix::common::verifycache {

using errors::fail;
using errors::failf;

namespace {

std::string baseName(std::string_view path) { return platform::pathFromUtf8(path).filename().string(); }

// Size, time, digest and identity of the live file, with the messages of
// executables.
Result<FileFacts> liveFacts(std::string_view path) {
  FileFacts f;
  // Normalising first means a path that cannot be normalised fails before the file is stat'ed or
  // hashed.
  ASSIGN_OR_RETURN(f.path, normalizeNodePath(path));
  ASSIGN_OR_RETURN(const platform::FileTimes times, internal::nodeFileTimes(platform::pathFromUtf8(path)));
  // The unsigned size is stored signed here; matchLiveFile casts it back to unsigned before
  // comparing.
  f.size = static_cast<std::int64_t>(times.size);
  f.mtime = times.lastWriteTime;
  // The whole file is hashed on every call, so each check costs a full read of the executable.
  auto digest = internal::fileSHA256(platform::pathFromUtf8(path));
  if (!digest) return fail(errors::wrap(fmt::format("unable to hash {}", baseName(path)), digest.error()));
  f.digest = std::move(*digest);
  auto identity = internal::nodeFileSecurityState(platform::pathFromUtf8(path));
  if (!identity) {
    return fail(errors::wrap(fmt::format("unable to read security state for {}", baseName(path)), identity.error()));
  }
  // matchLiveFile compares these three identity values against the record, as well as the size,
  // time and digest.
  f.volumeSerial = identity->volumeSerial;
  f.fileId = identity->fileId;
  f.usn = identity->changeNumber;
  return f;
}

}  // namespace

Status SignNodeCache(std::string_view nodePath) {
  // The allowed signers come from the current settings snapshot, expanded by
  // EffectiveAllowedSigners.
  return SignNodeCacheWithSigners(nodePath, verify::EffectiveAllowedSigners(settings::Current()->AllowedSigners));
}

Status SignNodeCacheWithSigners(std::string_view nodePath, const std::vector<std::string>& signers) {
  const std::string_view path = text::trimSpace(nodePath);
  if (path.empty()) return fail("node executable path is empty");
  ASSIGN_OR_RETURN(const std::string dataRoot, dataRootFromNodePath(path));
  TRY(EnsureVerifyKey(dataRoot));
  // A record that still checks out skips the full signer policy and re-signing. Any failure here,
  // including a missing entry, falls through to a fresh check and a new record.
  if (verifyNodeCache(dataRoot, path, signers)) return {};

  const std::filesystem::path file = platform::pathFromUtf8(path);
  // Nothing is signed unless the full executable policy passes for these signers.
  TRY(verify::VerifyNodeExecutable(file, signers));
  ASSIGN_OR_RETURN(FileFacts facts, liveFacts(path));
  facts.thumbprint = verify::SignerThumbprint(file);
  // The thumbprint is part of the signed payload, so without one no record is written.
  if (facts.thumbprint.empty()) return failf("unable to resolve signer thumbprint for {}", baseName(path));

  // The signature covers canonicalPayload of these facts, the same text that verifyStoredSignature
  // later rebuilds from the stored values.
  ASSIGN_OR_RETURN(const Bytes signature, internal::signWithCacheKey(dataRoot, canonicalPayload(facts)));
  ASSIGN_OR_RETURN(const std::string cacheKey, cacheKeyForPath(path));
  // Size is stored unsigned, and Version lets matchLiveFile reject records written under another
  // schema.
  return internal::writeRecord(cacheEntryRoot(cacheKey),
                               {
                                   {"Path", facts.path},
                                   {"Size", static_cast<std::uint64_t>(facts.size)},
                                   {"Mtime", facts.mtime},
                                   {"Thumbprint", facts.thumbprint},
                                   {"Digest", facts.digest},
                                   {"VolumeSerial", facts.volumeSerial},
                                   {"FileID", facts.fileId},
                                   {"USN", facts.usn},
                                   {"Sig", signature},
                                   {"Version", kNodeSchemaVersion},
                               });
}

Status verifyNodeCache(std::string_view dataRoot, std::string_view nodePath, const std::vector<std::string>& signers) {
  const std::string_view path = text::trimSpace(nodePath);
  if (path.empty()) return fail("node executable path is empty");
  // The live facts are gathered, including the full hash, before the record is read.
  ASSIGN_OR_RETURN(const FileFacts live, liveFacts(path));
  ASSIGN_OR_RETURN(const std::string cacheKey, cacheKeyForPath(path));
  ASSIGN_OR_RETURN(const registry::ValueMap values, readCacheEntry(cacheKey));
  // readCacheEntry giving an empty map is treated as no record at all.
  if (values.empty()) return fail("node cache entry missing");

  TRY(internal::matchLiveFile(values, live, kNodeSchemaVersion, "node"));

  // The signature block is read, not judged: the organisation and
  // thumbprint must still be the ones the policy allows.
  const std::filesystem::path file = platform::pathFromUtf8(path);
  const auto certificate = verify::signingCertificate(file);
  // An unsigned file, or one whose certificate cannot be read, gives an empty thumbprint and fails
  // just below.
  const std::string thumbprint = certificate ? certificate->thumbprint() : std::string();
  const std::string stored(text::trimSpace(entryString(values, "Thumbprint")));
  if (stored.empty() || thumbprint.empty()) return fail("node cache thumbprint missing");
  // The comparison ignores case; the signed payload upper-cases the thumbprint, so case
  // differences never affect the signature.
  if (!text::equalFold(stored, thumbprint)) return fail("node cache thumbprint mismatch");
  const std::string organization = certificate ? verify::signerOrganizationOf(*certificate) : std::string();
  if (!verify::IsAllowedSigner(organization, verify::EffectiveAllowedSigners(signers))) {
    return failf("node cache signer {} is not allowed", errors::quote(organization));
  }
  // Besides an allowed organisation, the thumbprint must be in the configured pinned list.
  if (!verify::IsAllowedThumbprint(thumbprint, verify::configuredTrust().allowedThumbprints)) {
    return fail("node cache thumbprint is not pinned");
  }
  // The signature is checked last, after the cheaper comparisons against the live file and
  // certificate.
  if (auto signature = verifyStoredSignature(dataRoot, cacheKey, values); !signature) {
    return fail(errors::wrap("node cache signature invalid", signature.error()));
  }
  return {};
}

// Rebuilds the payload from the stored values, not the live ones, so stored values changed after
// signing fail here even when they match the file.
Status verifyStoredSignature(std::string_view dataRoot, std::string_view, const registry::ValueMap& values) {
  const Bytes signature = internal::entrySignature(values);
  // These presence checks run first because storedFacts reads absent numbers as 0 and absent
  // strings as empty.
  if (signature.empty()) return fail("cache signature missing");
  if (text::trimSpace(entryString(values, "Digest")).empty()) return fail("cache digest missing");
  if (!internal::hasSecurityState(values)) return fail("cache file security state missing");
  ASSIGN_OR_RETURN(const FileFacts stored, internal::storedFacts(values));

  ASSIGN_OR_RETURN(const std::string containerName, loadKeyContainerName(dataRoot));
  ASSIGN_OR_RETURN(const platform::PersistedKey key, openPersistedKey(containerName));
  // The check uses the key held in its provider, not the exported pubkey.cer.
  return verifySignatureWithKey(key, asBytes(canonicalPayload(stored)), signature);
}

}  // namespace rix::common::verifycache
