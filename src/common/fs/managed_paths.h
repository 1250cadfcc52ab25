// Whether a directory the manager runs code from could be planted into by
// other users of the machine.
#pragma once

#include <filesystem>

namespace rix::common::fs {

// Empty, "." and paths under the user's private folders: false. A directory
// directly below a volume root ("/rix", "C:\rix") or one level further
// ("/opt/rix") is risky without looking: its parent is open to others by
// default. Anything else, and a volume root itself, is risky when other
// users may write it.
bool IsRiskyManagedPath(const std::filesystem::path& path);

// Whether the install root's parent, the data root, is a volume root.
bool HasRiskyDataRootLayout(const std::filesystem::path& installRoot);

// Whether ordinary users other than the owner may write the path; false for
// an empty path, "." and a path whose status cannot be read.
bool AllowsCrossUserWrite(const std::filesystem::path& path);

}  // namespace rix::common::fs
