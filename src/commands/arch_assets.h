// Remote asset names qualified by the architecture the program was built
// for, so one asset root can serve "arm64/news.dll" beside "news.dll".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rix::sync::commands {

// The architecture directory of this build: "amd64", "arm64", "386", "arm",
// or the compiler's name for anything else.
std::string buildArchDir();

// Where the candidates below take the architecture from; tests replace it
// to exercise another architecture.
extern std::function<std::string()> runtimeAssetArchDir;

// The remote names to try for `remote`, in order: the architecture-qualified
// names (also under "sync/"), then the name itself and "sync/" + name;
// duplicates (ignoring case) are dropped. Empty for an empty name.
std::vector<std::string> archAssetCandidates(std::string_view remote);

}  // namespace rix::sync::commands
