/*
 * Forwards the directory to the shared filesystem hardening routine and returns its status
 * unchanged.
 */
#include "common/verifycache/harden.h"

#include "common/fs/harden.h"

namespace rix::common::verifycache::internal {

Status hardenVerifyDirectory(const std::filesystem::path& dir) { return fs::HardenVerifyDirectory(dir); }

}  // namespace rix::common::verifycache::internal
