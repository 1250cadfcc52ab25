// Where a path sits on its volume, and which directories are private to the
// user by where they are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rix::common::fs::internal {

// Elements below the volume root of the cleaned path ("/" and "C:\" are 0,
// "/opt/rix" and "C:\Tools\rix" 2); -1 for a path without a volume root.
int pathDepthFromVolume(std::string_view path);

// The volume root itself.
bool isDriveRoot(std::string_view path);
// A directory directly below a volume root.
bool isDriveRootChild(std::string_view path);

// The cleaned values of LOCALAPPDATA, USERPROFILE, ProgramFiles and
// ProgramFiles(x86) (with the folders the platform supplies when they are
// not set), leaving out any that is empty or names no volume.
std::vector<std::string> safeManagedRoots();

// The cleaned path equals a safe root or lies below one, compared without
// regard to case.
bool isUnderSafeManagedRoot(std::string_view path);

}  // namespace rix::common::fs::internal
