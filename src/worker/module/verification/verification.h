// The "verification" host module: checks workers may ask of the host
// (module word Verification).
#pragma once

#include "worker/engine/engine.h"
#include "worker/module/module.h"

namespace rix::sync::worker::module {

const Module& VerificationModule();

// qjsVerificationEmail(address): [true, null] for an address whose format,
// mail exchanger and mail server all check out, else [false, reason]. It
// never throws.
[[nodiscard]] Result<engine::Value> verificationEmail(engine::Context& context, const engine::Args& args);

}  // namespace rix::sync::worker::module
