// The "http" host module (module word Http): download, verifyCertificate
// and post, each waiting for its network work. Every URL passes the remote
// URL guard first, so no script reaches this machine or its local network.
#pragma once

#include "worker/module/module.h"

namespace rix::sync::worker::module {

const Module& HttpModule();

}  // namespace rix::sync::worker::module
