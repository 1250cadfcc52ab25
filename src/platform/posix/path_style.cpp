/*
 * Tells shared code that paths follow POSIX rules rather than Windows ones.
 */
#include "platform/path_style.h"

namespace rix::platform {

bool WindowsPathRules() { return false; }

}  // namespace rix::platform
