// Verify-cache records: signed registry records that remember that a
// Node.js executable (schema 3) or a script of a version directory
// (schema 1) was trusted, with enough of the file's identity to notice any
// change. Records live under cacheRoot(): executables at
// <root>/<cache key>, scripts at <root>/scripts/<cache key>.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"
#include "common/registry/value.h"
#include "common/verifycache/key.h"
#include "platform/registry_store.h"

namespace rix::common::verifycache {

inline constexpr std::uint32_t kNodeSchemaVersion = 3;
inline constexpr std::uint32_t kScriptSchemaVersion = 1;

// Writes or refreshes the record of a Node.js executable once it passes
// the full signer policy (allowed_signers from the settings).
[[nodiscard]] Status SignNodeCache(std::string_view nodePath);
[[nodiscard]] Status SignNodeCacheWithSigners(std::string_view nodePath, const std::vector<std::string>& signers);
// Records every batch file, executable and package-manager entry script of
// a version directory.
[[nodiscard]] Status SignVersionScripts(std::string_view versionDir);
// Signs the active (or last) version, or with `full` every installed one.
[[nodiscard]] Status PrewarmVerifyCache(bool full);

// Succeeds only when the executable's record is valid for the live file.
[[nodiscard]] Status verifyNodeCache(std::string_view dataRoot, std::string_view nodePath,
                                     const std::vector<std::string>& signers);
[[nodiscard]] Status verifyStoredSignature(std::string_view dataRoot, std::string_view cacheKey,
                                           const registry::ValueMap& values);
[[nodiscard]] Status signVersionScripts(std::string_view dataRoot, std::string_view versionDir);
[[nodiscard]] Status signDelegatedScript(std::string_view dataRoot, std::string_view scriptPath);
[[nodiscard]] Status verifyDelegatedScript(std::string_view dataRoot, std::string_view scriptPath);
[[nodiscard]] Status verifyStoredScriptSignature(std::string_view dataRoot, const registry::ValueMap& values);
[[nodiscard]] Status prewarmVerifyCache(bool full, const std::vector<std::string>& signers);
[[nodiscard]] Result<std::vector<std::filesystem::path>> prewarmTargets(std::string_view installsDir, bool full);

// Removes every record at once.
[[nodiscard]] Status invalidateAllVerifyCacheEntries();

// Record values by name; empty when the record does not exist.
[[nodiscard]] Result<registry::ValueMap> readCacheEntry(std::string_view cacheKey);
[[nodiscard]] Result<registry::ValueMap> readScriptCacheEntry(std::string_view cacheKey);

// Data roots: three levels above an executable, two above a version
// directory; "unable to resolve data root from %s" when nothing is left.
[[nodiscard]] Result<std::string> dataRootFromNodePath(std::string_view nodePath);
[[nodiscard]] Result<std::string> dataRootFromVersionDir(std::string_view versionDir);
// Trimmed, cleaned and absolute.
[[nodiscard]] Result<std::string> normalizeNodePath(std::string_view path);
// SHA-256 of the lower-cased normalised path, 64 lower-case hex digits.
[[nodiscard]] Result<std::string> cacheKeyForPath(std::string_view path);

// Registry key paths of the records.
std::string cacheRoot();
std::string cacheEntryRoot(std::string_view cacheKey);
std::string scriptCacheRoot();
std::string scriptCacheEntryRoot(std::string_view cacheKey);

// The identity a record keeps of a file.
struct FileFacts {
  std::string path;  // normalised
  std::int64_t size = 0;
  std::uint64_t mtime = 0;
  std::string thumbprint;  // executables only
  std::string digest;
  std::uint32_t volumeSerial = 0;
  std::uint64_t fileId = 0;
  std::uint64_t usn = 0;
};
// The texts that are signed: nine lines from "v3" and eight from
// "v1-script", joined by "\n".
std::string canonicalPayload(const FileFacts& facts);
std::string canonicalScriptPayload(const FileFacts& facts);

// Stored integers: unsigned values as they are, anything else 0.
std::uint64_t entryUint64(const registry::ValueMap& values, std::string_view name);
// Stored texts; empty when absent or not text.
std::string entryString(const registry::ValueMap& values, std::string_view name);

// Registry deletion with this package's own path rules (HKLM and HKCU only).
struct RegistryKeyPath {
  platform::RegistryHive root;
  std::string subPath;
};
[[nodiscard]] Result<RegistryKeyPath> parseRegistryPath(std::string_view path);
[[nodiscard]] Status deleteRegistryTree(std::string_view path);
[[nodiscard]] Status deleteRegistrySubKey(std::string_view path);

}  // namespace rix::common::verifycache
