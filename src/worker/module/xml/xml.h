// The "xml" host module (module word XML): parse(text) gives the root
// element as {name, attributes?, text?, children?}; every failure throws.
#pragma once

#include "worker/module/module.h"

namespace rix::sync::worker::module {

const Module& XMLModule();

}  // namespace rix::sync::worker::module
