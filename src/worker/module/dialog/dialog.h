// The "dialog" host module (module word Dialog): select() for file, folder
// and save boxes, list() for a single choice. Bad arguments come back as
// Error objects; a cancel throws "dialog canceled" from select and makes
// list return null.
#pragma once

#include "platform/dialogs.h"
#include "worker/module/module.h"

namespace rix::sync::worker::module {

// On the system's dialogs.
const Module& DialogModule();
// The same table on other dialogs.
Module dialogModule(platform::Dialogs& dialogs);

}  // namespace rix::sync::worker::module
