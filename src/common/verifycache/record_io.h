// Reading and writing the values of one record.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "common/errors/errors.h"
#include "common/registry/value.h"
#include "common/verifycache/key.h"
#include "common/verifycache/records.h"

namespace rix::common::verifycache::internal {

// "Sig" when it is bytes; empty otherwise.
Bytes entrySignature(const registry::ValueMap& values);
// "VolumeSerial", "FileID" and "USN" all stored as integers.
bool hasSecurityState(const registry::ValueMap& values);

// The facts a record states, as its signature covers them (the stored path
// normalised again).
[[nodiscard]] Result<FileFacts> storedFacts(const registry::ValueMap& values);

// Compares a record with the live file in a fixed order: schema, path,
// size, time, identity, digest. Messages begin "<kind> cache" ("node",
// "script").
[[nodiscard]] Status matchLiveFile(const registry::ValueMap& values, const FileFacts& live, std::uint64_t schema,
                                   std::string_view kind);

// The payload signed with the data root's key, opened for this one
// signature.
[[nodiscard]] Result<Bytes> signWithCacheKey(std::string_view dataRoot, std::string_view payload);

using RecordValue = std::pair<std::string_view, registry::Input>;
// Writes the values in order below the record's key, stopping at the first
// failing write (the values before it stay).
[[nodiscard]] Status writeRecord(std::string_view keyPath, const std::vector<RecordValue>& values);

}  // namespace rix::common::verifycache::internal
