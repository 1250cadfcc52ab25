#include "common/verifycache/harden.h"

namespace rix::common::verifycache::internal {

// The managed-directory hardening of common/fs (HardenVerifyDirectory in
// common/fs/harden.h) is not in this tree yet; this is the one call site
// to route to it, and until then the directory keeps the rights it was
// created with.
Status hardenVerifyDirectory(const std::filesystem::path&) { return {}; }

}  // namespace rix::common::verifycache::internal
