// What bench/verifycache.sh times: the check of an executable's record, or
// the signing that writes it.
//   verifycache_driver sign NODE_EXE     writes the record (full policy check)
//   verifycache_driver check NODE_EXE    checks it; exit status 1 when invalid
// The data root is three levels above the executable; the registry, key
// storage and trust store come from the environment (RIX_REGISTRY_DIR,
// RIX_KEY_STORAGE_DIR, SSL_CERT_FILE). Revocation checking is off.
#include <cstdio>
#include <string_view>

#include "common/settings/snapshot.h"
#include "common/verifycache/records.h"

int main(int argc, char** argv) {
  using namespace rix::common;
  if (argc != 3) {
    std::fprintf(stderr, "usage: verifycache_driver sign|check NODE_EXE\n");
    return 2;
  }
  settings::Settings record;
  record.AuthenticodeRevocation = "disabled";
  settings::ScopedSettings scoped(record);
  const std::string_view mode = argv[1];
  const std::string_view node = argv[2];
  rix::Status result;
  if (mode == "sign") {
    result = verifycache::SignNodeCache(node);
  } else {
    auto root = verifycache::dataRootFromNodePath(node);
    result = root ? verifycache::verifyNodeCache(*root, node, {}) : rix::Status(std::unexpected(root.error()));
  }
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message().c_str());
    return 1;
  }
  return 0;
}
