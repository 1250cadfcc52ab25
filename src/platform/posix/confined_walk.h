// Opening a directory beneath a root on a kernel without openat2: one name
// at a time, no symbolic link followed at all. Declared for its tests.
#pragma once

namespace rix::platform::internal {

// The directory at `relative` below the directory `root` (descriptors), as
// an O_PATH descriptor, or -errno: ELOOP for a link on the way or at the end,
// EXDEV for a ".." or a root in `relative`.
int openDirectoryByWalk(int root, const char* relative);

}  // namespace rix::platform::internal
