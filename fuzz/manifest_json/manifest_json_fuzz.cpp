// The manifest readers on untrusted JSON: digests, the check allowlist and
// the file list, with every listed file resolved under a sync root.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "syncsafe/manifest.h"
#include "syncsafe/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace syncsafe = rix::sync::syncsafe;
  std::string_view json(reinterpret_cast<const char*>(data), size);
  if (auto digests = syncsafe::ParseManifestHashes(json)) {
    for (const auto& [name, digest] : *digests) {
      if (syncsafe::LookupManifestHash(*digests, name, "") != digest) __builtin_trap();
    }
  }
  (void)syncsafe::ParseCheckDLLAllowlist(json);
  if (auto files = syncsafe::ManifestFileList(json)) {
    const std::filesystem::path root = "/sync/root";
    for (const auto& entry : *files) {
      auto asset = syncsafe::ResolveManifestAsset(root, "checks/manifest.json", entry);
      if (asset && !asset->local.native().starts_with("/sync/root/")) __builtin_trap();
    }
  }
  return 0;
}
