// Where the suite finds the tools it built beside itself.
#pragma once

#include <string>

namespace rix::testing {

inline const std::string kSyncRun = std::string(SYNC_BINARY_DIR) + "/bin/sync-run";

}  // namespace rix::testing
