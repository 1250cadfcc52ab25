// The "path" host module (module word Path): resolve, join, basename and
// dirname on the host's path rules (lexical.h), so that workers get paths
// this system can open. Bad arguments come back as Error objects.
#pragma once

#include "worker/module/module.h"

namespace rix::sync::worker::module {

const Module& PathModule();

}  // namespace rix::sync::worker::module
