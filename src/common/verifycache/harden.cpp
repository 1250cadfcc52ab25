#include "common/verifycache/harden.h"

namespace rix::common::verifycache::internal {

// The managed-directory hardening of common/fs is not part of this tree
// yet; its HardenVerifyDirectory is called from here once it is.
Status hardenVerifyDirectory(const std::filesystem::path&) { return {}; }

}  // namespace rix::common::verifycache::internal
