// Records of the scripts of a version directory, trusted because of where
// they lie, and of the executables beside them.
#include <algorithm>

#include "common/fs/clean_path.h"
#include "common/text/text.h"
#include "common/verifycache/identity.h"
#include "common/verifycache/record_io.h"
#include "common/verifycache/records.h"
#include "platform/os_error.h"
#include "platform/path_style.h"

namespace rix::common::verifycache {

using errors::fail;

namespace {

// Package-manager entry scripts below a version directory.
constexpr std::string_view kPackageManagerCliRelPaths[] = {
    "node_modules/npm/bin/npm-cli.js",
    "node_modules/npm/bin/npx-cli.js",
    "node_modules/corepack/dist/corepack.js",
};

// Gathers the facts a script record stores: normalised path, size, last write time, SHA-256,
// volume serial, file ID and change number. Each failure is wrapped with the step that failed. The
// thumbprint stays empty.
Result<FileFacts> liveScriptFacts(std::string_view path) {
  FileFacts f;
  ASSIGN_OR_RETURN(f.path, normalizeNodePath(path));
  // The path as given is stat'ed and hashed; only the stored path is normalised.
  const std::filesystem::path file = platform::pathFromUtf8(path);
  auto times = internal::nodeFileTimes(file);
  if (!times) return fail(errors::wrap("unable to stat script", times.error()));
  f.size = static_cast<std::int64_t>(times->size);
  f.mtime = times->lastWriteTime;
  auto digest = internal::fileSHA256(file);
  if (!digest) return fail(errors::wrap("unable to hash script", digest.error()));
  f.digest = std::move(*digest);
  auto identity = internal::nodeFileSecurityState(file);
  if (!identity) return fail(errors::wrap("unable to read script security state", identity.error()));
  f.volumeSerial = identity->volumeSerial;
  f.fileId = identity->fileId;
  f.usn = identity->changeNumber;
  return f;
}

// The extension from the last "." of the file name, lower-cased.
std::string extensionOf(const std::string& name) {
  // E.g. "npm.CMD" gives ".cmd" and "README" gives "".
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : text::toLower(name.substr(dot));
}

}  // namespace

// Resolves the data root two levels above the version directory, then signs with it.
Status SignVersionScripts(std::string_view versionDir) {
  ASSIGN_OR_RETURN(const std::string dataRoot, dataRootFromVersionDir(versionDir));
  return signVersionScripts(dataRoot, versionDir);
}

// Reads the top level only, then signs by extension. A missing directory is success with nothing
// signed, and other read errors fail before the key is touched.
Status signVersionScripts(std::string_view dataRoot, std::string_view versionDir) {
  const std::string_view trimmed = text::trimSpace(versionDir);
  if (trimmed.empty()) return fail("version directory is empty");
  const std::filesystem::path dir = platform::pathFromUtf8(fs::CleanPath(trimmed));

  std::error_code ec;
  std::vector<std::string> names;
  // The loop stops at the first error; ec then decides below whether it was a missing directory.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // typeError is not checked: an entry whose type cannot be read is not regular and is skipped.
    std::error_code typeError;
    // Plain files only: a link may point anywhere.
    if (it->symlink_status(typeError).type() == std::filesystem::file_type::regular) {
      names.push_back(it->path().filename().string());
    }
  }
  if (ec) {
    if (platform::errorKind(ec) == errors::Kind::NotFound) return {};
    return fail(platform::pathError("readdir", dir, ec));
  }
  // The verify key is ensured only after the directory was read, and before any record is signed.
  TRY(EnsureVerifyKey(dataRoot));

  // Sorting gives a signing order that does not depend on directory order.
  std::ranges::sort(names);
  // A default Status is success. remember keeps only the first failure, so later files are still
  // signed after one fails.
  Status first;
  auto remember = [&](Status st) {
    if (first && !st) first = std::move(st);
  };
  for (const std::string& name : names) {
    const std::string ext = extensionOf(name);
    const std::string path = (dir / platform::pathFromUtf8(name)).string();
    // Only .cmd and .bat files get script records. .exe files go through SignNodeCache, with its
    // own data-root lookup and signer policy.
    if (ext == ".cmd" || ext == ".bat") {
      remember(signDelegatedScript(dataRoot, path));
    } else if (ext == ".exe") {
      remember(SignNodeCache(path));
    }
  }
  // The npm, npx and corepack entry scripts lie below node_modules, where the top-level scan does
  // not reach. Each is signed only if present, and an exists() error counts as absent.
  for (std::string_view rel : kPackageManagerCliRelPaths) {
    // make_preferred turns the '/' of the relative path into the platform separator.
    const std::filesystem::path script = dir / platform::pathFromUtf8(rel).make_preferred();
    if (std::filesystem::exists(script, ec)) remember(signDelegatedScript(dataRoot, script.string()));
  }
  return first;
}

Status signDelegatedScript(std::string_view dataRoot, std::string_view scriptPath) {
  const std::string_view path = text::trimSpace(scriptPath);
  if (path.empty()) return fail("script path is empty");
  // A record that already verifies is left alone. Any verification failure, including a missing
  // record, leads to signing again.
  if (verifyDelegatedScript(dataRoot, path)) return {};

  ASSIGN_OR_RETURN(const FileFacts facts, liveScriptFacts(path));
  // The payload is built from freshly read facts. The record stores the same fields, so
  // storedFacts can rebuild this payload when verifying.
  ASSIGN_OR_RETURN(const Bytes signature, internal::signWithCacheKey(dataRoot, canonicalScriptPayload(facts)));
  ASSIGN_OR_RETURN(const std::string cacheKey, cacheKeyForPath(path));
  // Values are written in order, with Sig and Version last; writeRecord stops at the first failing
  // write and keeps the earlier ones.
  return internal::writeRecord(scriptCacheEntryRoot(cacheKey),
                               {
                                   {"Path", facts.path},
                                   {"Size", static_cast<std::uint64_t>(facts.size)},
                                   {"Mtime", facts.mtime},
                                   {"Digest", facts.digest},
                                   {"VolumeSerial", facts.volumeSerial},
                                   {"FileID", facts.fileId},
                                   {"USN", facts.usn},
                                   {"Sig", signature},
                                   {"Version", kScriptSchemaVersion},
                               });
}

Status verifyDelegatedScript(std::string_view dataRoot, std::string_view scriptPath) {
  const std::string_view path = text::trimSpace(scriptPath);
  if (path.empty()) return fail("script path is empty");
  ASSIGN_OR_RETURN(const FileFacts live, liveScriptFacts(path));
  ASSIGN_OR_RETURN(const std::string cacheKey, cacheKeyForPath(path));
  ASSIGN_OR_RETURN(const registry::ValueMap values, readScriptCacheEntry(cacheKey));
  // An absent record reads as an empty map and is reported as missing.
  if (values.empty()) return fail("delegated script cache entry missing");

  // Stored facts are compared with the live file before any public key is loaded, so a stale
  // record fails with the match message.
  TRY(internal::matchLiveFile(values, live, kScriptSchemaVersion, "script"));
  if (auto signature = verifyStoredScriptSignature(dataRoot, values); !signature) {
    return fail(errors::wrap("script cache signature invalid", signature.error()));
  }
  return {};
}

// Checks the signature over a payload rebuilt from the stored values, not from the live file, with
// the public key loaded from the data root. A record without bytes in Sig fails before the key is
// read.
Status verifyStoredScriptSignature(std::string_view dataRoot, const registry::ValueMap& values) {
  const Bytes signature = internal::entrySignature(values);
  if (signature.empty()) return fail("cache signature missing");
  ASSIGN_OR_RETURN(const FileFacts stored, internal::storedFacts(values));
  ASSIGN_OR_RETURN(const Bytes publicKey, loadTrustedPublicKey(dataRoot));
  return verifyCacheSignature(publicKey, asBytes(canonicalScriptPayload(stored)), signature);
}

}  // namespace rix::common::verifycache
