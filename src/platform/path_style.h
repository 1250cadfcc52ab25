// How this system writes file paths, for code that handles paths as text.
#pragma once

namespace rix::platform {

// True where '\\' separates too and paths carry drive letters and UNC
// volumes; false where '/' is the one separator and root.
bool WindowsPathRules();

}  // namespace rix::platform
