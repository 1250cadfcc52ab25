// Whether the tool was started by a double-click in the desktop shell.
#pragma once

namespace rix::common::system {

// True when the parent process's executable is named "explorer.exe" (in any
// letter case). Any failure to find out counts as false.
bool IsProcessStartedByExplorer();

}  // namespace rix::common::system
