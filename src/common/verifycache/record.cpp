// The canonical texts that records sign, and reading stored values.
#include <algorithm>
#include <initializer_list>
#include <variant>

#include <fmt/format.h>

#include "common/registry/registry.h"
#include "common/text/text.h"
#include "common/verifycache/record_io.h"
#include "common/verifycache/records.h"

namespace rix::common::verifycache {

// Lines are joined by "\n" with no trailing newline, under the tag "v3". Path and digest are
// lower-cased and the thumbprint upper-cased, so case differences between the live and stored
// values never change the signed text.
std::string canonicalPayload(const FileFacts& f) {
  return fmt::format("v3\n{}\n{}\n{}\n{}\n{}\n{}\n{}\n{}", text::toLower(f.path), f.size, f.mtime,
                     text::toUpper(text::trimSpace(f.thumbprint)), text::toLower(text::trimSpace(f.digest)),
                     f.volumeSerial, f.fileId, f.usn);
}

std::string canonicalScriptPayload(const FileFacts& f) {
  // The different tag and the missing thumbprint line mean a node payload never equals a script
  // payload.
  return fmt::format("v1-script\n{}\n{}\n{}\n{}\n{}\n{}\n{}", text::toLower(f.path), f.size, f.mtime,
                     text::toLower(text::trimSpace(f.digest)), f.volumeSerial, f.fileId, f.usn);
}

std::uint64_t entryUint64(const registry::ValueMap& values, std::string_view name) {
  const auto it = values.find(name);
  // An absent value, or one stored with another type, reads as 0, so callers cannot tell it from a
  // stored zero.
  if (it == values.end()) return 0;
  const auto* v = std::get_if<std::uint64_t>(&it->second);
  return v != nullptr ? *v : 0;
}

std::string entryString(const registry::ValueMap& values, std::string_view name) {
  const auto it = values.find(name);
  // As with numbers, an absent value or one of another type reads as an empty string.
  if (it == values.end()) return {};
  const auto* v = std::get_if<std::string>(&it->second);
  return v != nullptr ? *v : std::string();
}

}  // namespace rix::common::verifycache

namespace rix::common::verifycache::internal {

Bytes entrySignature(const registry::ValueMap& values) {
  const auto it = values.find("Sig");
  if (it == values.end()) return {};
  // The signature counts only when it is stored as bytes; anything else reads as empty.
  const auto* v = std::get_if<registry::Bytes>(&it->second);
  return v != nullptr ? *v : Bytes();
}

bool hasSecurityState(const registry::ValueMap& values) {
  // All three identity values must be present and stored as unsigned integers; a value stored as a
  // string fails the test.
  return std::ranges::all_of(std::initializer_list<std::string_view>{"VolumeSerial", "FileID", "USN"},
                             [&](std::string_view name) {
                               const auto it = values.find(name);
                               return it != values.end() && std::holds_alternative<std::uint64_t>(it->second);
                             });
}

Result<FileFacts> storedFacts(const registry::ValueMap& values) {
  FileFacts f;
  // The path is normalised as the live path is, so both payloads are built from the same form.
  ASSIGN_OR_RETURN(f.path, normalizeNodePath(entryString(values, "Path")));
  f.size = static_cast<std::int64_t>(entryUint64(values, "Size"));
  f.mtime = entryUint64(values, "Mtime");
  f.thumbprint = entryString(values, "Thumbprint");
  f.digest = entryString(values, "Digest");
  // The serial is cut to 32 bits, matching the live file's type.
  f.volumeSerial = static_cast<std::uint32_t>(entryUint64(values, "VolumeSerial"));
  f.fileId = entryUint64(values, "FileID");
  f.usn = entryUint64(values, "USN");
  return f;
}

Status matchLiveFile(const registry::ValueMap& values, const FileFacts& live, std::uint64_t schema,
                     std::string_view kind) {
  using errors::failf;
  // Version is checked first; a record without one reads as version 0 and is reported as
  // unsupported.
  if (const std::uint64_t version = entryUint64(values, "Version"); version != schema) {
    return failf("unsupported {} cache schema version {}", kind, version);
  }
  // The stored path is trimmed and compared with the live path ignoring case.
  if (!text::equalFold(text::trimSpace(entryString(values, "Path")), live.path)) {
    return failf("{} cache path mismatch", kind);
  }
  // Size and time are compared before the identity and digest.
  if (entryUint64(values, "Size") != static_cast<std::uint64_t>(live.size)) return failf("{} cache size mismatch", kind);
  if (entryUint64(values, "Mtime") != live.mtime) return failf("{} cache modification time mismatch", kind);
  if (!hasSecurityState(values)) return failf("{} cache file security state missing", kind);
  // The volume serial number has 32 bits, whatever was stored.
  if (static_cast<std::uint32_t>(entryUint64(values, "VolumeSerial")) != live.volumeSerial ||
      entryUint64(values, "FileID") != live.fileId || entryUint64(values, "USN") != live.usn) {
    return failf("{} cache file identity mismatch", kind);
  }
  // The digest comparison ignores case after trimming the stored value.
  if (!text::equalFold(text::trimSpace(entryString(values, "Digest")), live.digest)) {
    return failf("{} cache digest mismatch", kind);
  }
  return {};
}

Result<Bytes> signWithCacheKey(std::string_view dataRoot, std::string_view payload) {
  // The container name is read from the data root on each call, and the key is then opened from
  // the providers.
  ASSIGN_OR_RETURN(const std::string containerName, loadKeyContainerName(dataRoot));
  ASSIGN_OR_RETURN(const platform::PersistedKey key, openPersistedKey(containerName));
  return signPayload(key, asBytes(payload));
}

Status writeRecord(std::string_view keyPath, const std::vector<RecordValue>& values) {
  // Values are put one at a time in list order; the first failing put ends the loop, leaving the
  // values before it already stored.
  for (const auto& [name, value] : values) {
    // Each value is addressed as its record root, a slash and its name, e.g. the root followed by
    // "/Sig".
    const std::string path = fmt::format("{}/{}", keyPath, name);
    TRY(registry::Put(value, std::span<const std::string>(&path, 1)));
  }
  return {};
}

}  // namespace rix::common::verifycache::internal
