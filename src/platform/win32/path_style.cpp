/*
 * Tells shared code that paths here follow Windows rules.
 */
#include "platform/path_style.h"

namespace rix::platform {

bool WindowsPathRules() { return true; }

}  // namespace rix::platform
