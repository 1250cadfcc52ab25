// The prompt globals of worker scripts: alert(message, title?, kind?),
// confirm(message), prompt(message, preset?) and secret(title), each a
// modal dialog box, and notify(message, title?), a desktop notification
// that is not waited for. Bad arguments come back as Error values, never
// thrown; a cancel makes confirm false and prompt and secret throw
// "dialog canceled"; alert and notify ignore a failure to show.
#pragma once

#include "common/errors/errors.h"
#include "platform/dialogs.h"
#include "worker/engine/engine.h"

namespace rix::sync::worker::global {

// Installs the globals in that order; the boxes are the system's unless
// `dialogs` is given.
[[nodiscard]] Status Prompts(engine::Context& context, platform::Dialogs* dialogs = nullptr);

}  // namespace rix::sync::worker::global
