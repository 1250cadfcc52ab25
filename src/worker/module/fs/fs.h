// The "fs" host module: files for worker scripts (module word Fs).
#pragma once

#include "worker/engine/engine.h"
#include "worker/module/module.h"

namespace rix::sync::worker::module {

const Module& FsModule();

// Host functions of the module, one group per file.

// qjsFsSignature(path): null when the file carries no embedded signature,
// else the description of its signing certificate with the path under
// `__path`. A file that cannot be queried is thrown.
[[nodiscard]] Result<engine::Value> fsSignature(engine::Context& context, const engine::Args& args);
// qjsFsVerifySignature(path): the trust verdict for the file.
[[nodiscard]] Result<engine::Value> fsVerifySignature(engine::Context& context, const engine::Args& args);

}  // namespace rix::sync::worker::module
