// What the doctor reports about the verify cache, and its repair.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"

namespace rix::common::verifycache {

// Degraded means pubkey.cer is missing: launchers then fall back to a full
// signature check on every start of Node.js.
struct CacheStatus {
  std::string DataRoot;
  std::string PubKeyPath;
  bool PubKeyPresent = false;
  bool KeyContainerPresent = false;
  std::int64_t CacheEntries = 0;
  std::vector<std::string> CachedPaths;
  bool Degraded = false;

  bool operator==(const CacheStatus&) const = default;
};

// Gathers the facts. When pubkey.cer cannot be looked up, the status so far
// (data root and public key path) comes with the error.
struct CollectedStatus {
  CacheStatus status;
  Status error;
};
CollectedStatus CollectStatus(std::string_view dataRoot);

// The report block, one line each; write errors are ignored.
void WriteDoctorReport(std::ostream& out, const CacheStatus& status);

// Recreates the key material and signs the active (or last) version.
[[nodiscard]] Status RepairForDoctor(std::string_view dataRoot);

std::string cacheRegistryLine();
std::string pubkeyDoctorLine(bool present, std::string_view pubKeyPath);
std::string modeDoctorLine(std::int64_t entries, bool degraded);

}  // namespace rix::common::verifycache
