// The "notifications" host module: desktop toasts for workers (module word
// Notifications). Every function returns undefined, or an Error object when
// it fails; none throws.
#pragma once

#include "worker/module/module.h"

namespace rix::sync::worker::module {

const Module& NotificationsModule();

}  // namespace rix::sync::worker::module
