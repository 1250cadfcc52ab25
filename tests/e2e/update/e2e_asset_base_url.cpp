// The asset server of the end-to-end build: a name under the reserved
// ".test" domain, which no resolver answers, so a request reaches the
// test's own server only through the HTTP_PROXY the test sets.
#include "commands/asset_roots.h"

namespace rix::sync::commands {

std::string_view assetBaseUrl() { return "http://assets.sync-e2e.test/sync"; }

}  // namespace rix::sync::commands
